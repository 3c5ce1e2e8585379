#pragma once

#include <string>

// The User-Agent text that every request of the program carries.
inline const std::string ProgramUserAgent = "Mozilla/3.0 (compatible; Indy Library)";

// The request the program sends for Target with that Host header, exactly, with Extra
// header lines (each ending in CRLF) after the Host line: what a proxy adds, say.
inline std::string ProgramRequest(const std::string& HostHeader,
                                  const std::string& Target = "/kurlar/today.html",
                                  const std::string& Extra = "") {
    return "GET " + Target + " HTTP/1.1\r\nHost: " + HostHeader + "\r\n" + Extra +
           "Accept: text/html, */*\r\nUser-Agent: " + ProgramUserAgent + "\r\n\r\n";
}
