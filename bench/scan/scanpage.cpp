// Writes a page of about N elements with M movies spread evenly through it,
// in the shapes pages carry them: an OBJECT with movie and quality parameters
// and a nested EMBED (4 elements, 2 rows), or a lone EMBED (1 element, 1 row).
// The rest is ordinary markup: nested DIVs with paragraphs, links, images and
// text. Prints the number of elements and of rows the scan should find.
//
// usage: zv-bench-scanpage N M OUT.html
//
// Two more shapes, for big pages:
//   zv-bench-scanpage --embeds BYTES OUT.html   lone EMBEDs up to BYTES (a
//                                               32 MiB page holds 1.39 M)
//   zv-bench-scanpage --nested DEPTH OUT.html   DEPTH OBJECTs nested in each
//                                               other, an EMBED at the bottom
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

int writePage(const std::string& page, const char* path, long elements, long rows)
{
    std::FILE* out = std::fopen(path, "wb");
    const bool written = out && std::fwrite(page.data(), 1, page.size(), out) == page.size();
    if (!out || std::fclose(out) != 0 || !written) {
        std::fprintf(stderr, "zv-bench-scanpage: cannot write %s\n", path);
        return 1;
    }
    std::printf("%ld elements, %ld movies, %ld rows, %zu bytes\n", elements, rows, rows, page.size());
    return 0;
}

int bigPage(const std::string& shape, long size, const char* path)
{
    std::string page = "<!DOCTYPE html>\n<html><head><title>Big page</title></head><body>\n";
    long elements = 4; // html, head, title, body
    long rows = 0;
    char buf[64];
    if (shape == "--embeds") {
        const std::string end = "</body></html>\n";
        for (;;) {
            const int n = std::snprintf(buf, sizeof buf, "<embed src=m/%ld.swf>", rows);
            if (long(page.size()) + n + long(end.size()) > size)
                break;
            page.append(buf, size_t(n));
            ++rows;
            ++elements;
        }
        page += end;
    } else {
        // Every OBJECT's markup holds the EMBED, so each gives its address.
        for (long level = 0; level < size; ++level)
            page += "<object>";
        page += "<embed src=\"deep.swf\">";
        for (long level = 0; level < size; ++level)
            page += "</object>";
        page += "</body></html>\n";
        elements += size + 1;
        rows = size + 1;
    }
    return writePage(page, path, elements, rows);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && (std::string(argv[1]) == "--embeds" || std::string(argv[1]) == "--nested"))
        return bigPage(argv[1], std::strtol(argv[2], nullptr, 10), argv[3]);
    if (argc != 4) {
        std::fprintf(stderr, "usage: zv-bench-scanpage ELEMENTS MOVIES OUT.html\n");
        return 2;
    }
    const long elements = std::strtol(argv[1], nullptr, 10);
    const long movies = std::strtol(argv[2], nullptr, 10);
    std::FILE* out = std::fopen(argv[3], "wb");
    if (!out || elements < 10 || movies < 0) {
        std::fprintf(stderr, "zv-bench-scanpage: bad arguments or cannot write %s\n", argv[3]);
        return 2;
    }

    std::string page;
    page.reserve(size_t(elements) * 48);
    page += "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Generated movies</title></head>\n<body>\n";
    long made = 5; // html, head, meta, title, body
    long moviesMade = 0;
    long rows = 0;
    // One block: div > (p > a + text, img, span) = 5 elements.
    const long blockElements = 5;
    const long movieElements = 4 * (movies / 2 + movies % 2) + movies / 2;
    const long blocks = (elements - made - movieElements) / blockElements;
    const long every = movies > 0 ? std::max(1L, blocks / movies) : blocks + 1;
    char buf[512];
    for (long b = 0; b < blocks; ++b) {
        std::snprintf(buf, sizeof buf,
                      "<div class=\"item\"><p>Item %ld: <a href=\"/items/%ld.html\">details</a> &amp; more</p>"
                      "<img src=\"/img/%ld.png\" alt=\"\"><span>%ld</span></div>\n",
                      b, b, b, b);
        page += buf;
        made += blockElements;
        if (moviesMade < movies && b % every == every - 1) {
            if (moviesMade % 2 == 0) {
                std::snprintf(buf, sizeof buf,
                              "<object classid=\"clsid:D27CDB6E-AE6D-11cf-96B8-444553540000\" width=\"550\" height=\"400\">"
                              "<param name=\"movie\" value=\"swf/movie%ld.swf?v=1&amp;q=2\"><param name=\"quality\" value=\"high\">"
                              "<embed src=\"swf/movie%ld.swf?v=1&amp;q=2\" quality=\"high\" type=\"application/x-shockwave-flash\">"
                              "</object>\n",
                              moviesMade, moviesMade);
                made += 4;
                rows += 2;
            } else {
                std::snprintf(buf, sizeof buf, "<embed src=\"/games/game%ld.swf\" width=\"300\" height=\"200\">\n",
                              moviesMade);
                made += 1;
                rows += 1;
            }
            page += buf;
            ++moviesMade;
        }
    }
    page += "</body></html>\n";
    const bool written = std::fwrite(page.data(), 1, page.size(), out) == page.size();
    if (std::fclose(out) != 0 || !written) {
        std::fprintf(stderr, "zv-bench-scanpage: cannot write %s\n", argv[3]);
        return 1;
    }
    std::printf("%ld elements, %ld movies, %ld rows, %zu bytes\n", made, moviesMade, rows, page.size());
    return 0;
}
