/*
 * Builds the benchmarks' rates pages and wraps a page in an HTTP answer. Both page functions write
 * an opening, pad with AppendFiller to a byte count and let AppendTable write the currency rows;
 * they differ in where the table stands. Everything is computed from constants and the arguments,
 * so equal arguments give equal bytes.
 */
#include "RatesPage.h"

#include <cstdio>

namespace {

// Buying is the base figure; AppendTable adds the variant's step to it and derives the row's other
// three figures from the sum.
struct Currency {
    const char* Code;
    int Unit;
    const char* Name;
    double Buying;
};

// The table's rows, in the bank's order; the dollar's and the euro's names are the ones
// the scan looks for.
constexpr Currency Currencies[] = {
    {"USD", 1, "ABD DOLARI", 34.5678},
    {"AUD", 1, "AVUSTRALYA DOLARI", 22.8911},
    {"DKK", 1, "DANİMARKA KRONU", 4.9934},
    {"EUR", 1, "EURO", 37.2468},
    {"GBP", 1, "İNGİLİZ STERLİNİ", 44.1092},
    {"CHF", 1, "İSVİÇRE FRANGI", 39.0071},
    {"SEK", 1, "İSVEÇ KRONU", 3.2218},
    {"CAD", 1, "KANADA DOLARI", 25.0032},
    {"KWD", 1, "KUVEYT DİNARI", 112.4410},
    {"NOK", 1, "NORVEÇ KRONU", 3.1187},
    {"SAR", 1, "SUUDİ ARABİSTAN RİYALİ", 9.2044},
    {"JPY", 100, "JAPON YENİ", 22.7651},
    {"BGN", 1, "BULGAR LEVASI", 19.0313},
    {"RON", 1, "RUMEN LEYİ", 7.4826},
    {"RUB", 1, "RUS RUBLESİ", 0.3741},
    {"IRR", 100, "İRAN RİYALİ", 0.0823},
    {"CNY", 1, "ÇİN YUANI", 4.7420},
    {"PKR", 1, "PAKİSTAN RUPİSİ", 0.1239},
    {"QAR", 1, "KATAR RİYALİ", 9.4572},
    {"KRW", 1, "GÜNEY KORE WONU", 0.0254},
    {"AZN", 1, "AZERBAYCAN YENİ MANATI", 20.2926},
    {"AED", 1, "BİRLEŞİK ARAP EMİRLİKLERİ DİRHEMİ", 9.4012},
};

// Markup of the kind that fills the real page around its table: styles, scripts, menus.
// It holds neither currency name.
const char* const FillerLines[] = {
    "<link rel=\"stylesheet\" type=\"text/css\" href=\"/wps/wcm/connect/tr/tcmb+tr/main+menu/"
    "istatistikler/doviz+kurlari/style.css\" media=\"all\">\n",
    "<script type=\"text/javascript\">var gosterimTarihi = new Date(); function "
    "yazdir(bolum) { document.getElementById(bolum).style.display = 'block'; }</script>\n",
    "<li class=\"menu-item\"><a href=\"/wps/wcm/connect/TR/TCMB+TR/Main+Menu/Istatistikler/"
    "Doviz+Kurlari/Gosterge+Niteligindeki+Merkez+Bankasi+Kurlari\">Gösterge Niteliğindeki "
    "Kurlar</a></li>\n",
    "<div class=\"kurlarTablo\" style=\"width: 100%; border-collapse: collapse; font-family: "
    "Tahoma, Arial, sans-serif; font-size: 11px;\">\n",
    "<meta name=\"description\" content=\"Türkiye Cumhuriyet Merkez Bankası günlük döviz "
    "alış ve satış kurları, efektif kurlar ve çapraz kurlar.\">\n",
    "<td class=\"bosluk\">&nbsp;</td><td class=\"baslik\">Döviz Alış</td><td "
    "class=\"baslik\">Döviz Satış</td><td class=\"baslik\">Efektif Alış</td>\n",
};

// Until is the page's total size afterwards, not the amount to add; a page already that long stays
// as it is.
void AppendFiller(std::string& Page, std::size_t Until) {
    std::size_t Line = 0;
    while (Page.size() < Until) {
        const std::string Text = FillerLines[Line % std::size(FillerLines)];
        // append stops at the end of Text, so whole lines go in until the last, which is cut to
        // land exactly on Until, possibly inside a tag.
        Page.append(Text, 0, Until - Page.size());
        ++Line;
    }
}

void AppendTable(std::string& Page, unsigned Variant) {
    Page +=
        "<pre>\r\n"
        "Döviz Kodu  Birim  Döviz Cinsi                         Döviz Alış  Döviz Satış  "
        "Efektif Alış  Efektif Satış\r\n";
    char Row[256];
    for (const Currency& C : Currencies) {
        // One step moves the last printed digit: the dollar's 34.5678 becomes 34.5681 for variant
        // 3.
        const double Buying = C.Buying + 0.0001 * Variant;
        // The fixed widths keep a row's length the same for every variant. With a name of at most
        // 34 bytes a row takes 106 bytes, well inside Row. The name's width counts bytes, not
        // letters.
        std::snprintf(Row, sizeof Row, "%s/TRY  %5d  %-34s  %10.4f  %11.4f  %12.4f  %13.4f\r\n",
                      C.Code, C.Unit, C.Name, Buying, Buying * 1.002, Buying * 0.9993,
                      Buying * 1.0035);
        Page += Row;
    }
    Page += "</pre>\r\n";
}

}  // namespace

std::string RatesPage(unsigned Variant) {
    // The real page is some 40 KiB, most of it markup before the table.
    constexpr std::size_t HeadBytes = 36 * 1024;
    std::string Page =
        "<!DOCTYPE html>\r\n<html lang=\"tr\">\r\n<head>\r\n<meta charset=\"windows-1254\">\r\n"
        "<title>Türkiye Cumhuriyet Merkez Bankası - Gösterge Niteliğindeki Merkez Bankası "
        "Kurları</title>\r\n";
    AppendFiller(Page, HeadBytes);
    Page += "\r\n</head>\r\n<body>\r\n<h1>Türkiye Cumhuriyet Merkez Bankası Kurları</h1>\r\n";
    // Only the last digit counts, so variants 2 and 12 give the same page and the step stays at or
    // below 0.0009.
    AppendTable(Page, Variant % 10);
    const std::size_t TableEnd = Page.size();
    // AppendFiller wants a total, so the table's end is added to get exactly 4 KiB after it.
    AppendFiller(Page, TableEnd + 4 * 1024);
    Page += "\r\n</body>\r\n</html>\r\n";
    return Page;
}

// The table is built first because its length decides how much filler goes before it. The result
// has exactly Size bytes if the opening and the table fit in that; otherwise it is just those two
// and longer than Size.
std::string RatesPageWithKeysAtEnd(std::size_t Size) {
    std::string Table;
    AppendTable(Table, 0);
    std::string Page = "<!DOCTYPE html>\r\n<html lang=\"tr\">\r\n<head>\r\n";
    // The sizes are unsigned: without the test, a Size below the table's length would wrap to a
    // huge number and the filler would grow until memory ran out.
    AppendFiller(Page, Size > Table.size() ? Size - Table.size() : 0);
    Page += Table;
    return Page;
}

// The length is the body's size in bytes, without the head. "Connection: close" matches
// LoopbackServer, which closes after each answer.
std::string HttpAnswer(const std::string& Body) {
    return "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=windows-1254\r\n"
           "Content-Length: " +
           std::to_string(Body.size()) + "\r\nConnection: close\r\n\r\n" + Body;
}
