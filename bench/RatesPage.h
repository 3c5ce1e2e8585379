#pragma once

#include <cstddef>
#include <string>

// Pages for the benchmarks, shaped like the central bank's daily rates page: an HTML head
// with styles and scripts, a heading, and a fixed-width table of some twenty currencies,
// each row its code, unit, Turkish name and four figures.

// A page of the real page's size (some 40 KiB). Variant changes the figures (not the
// size), so that successive refreshes write new captions.
std::string RatesPage(unsigned Variant = 0);

// A page of Size bytes whose currency table stands at its very end, after filler that
// reads like the page's markup but holds neither currency name.
std::string RatesPageWithKeysAtEnd(std::size_t Size);

// A complete HTTP/1.1 answer carrying Body, as the bank's server answers (closing after it).
std::string HttpAnswer(const std::string& Body);
