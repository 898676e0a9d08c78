// The bare parse the scan is compared with: read the page's bytes, parse them
// with gumbo (with the options the static document uses: no error records),
// count the elements, free the tree. With --regions the parser's blocks come
// from the static document's own allocator (GumboMemory) instead of malloc,
// so the scan's cost beyond its parse can be told apart from the allocator's
// gain.
//
// usage: zv-bench-gumboparse [--regions] PAGE.html
#include "platform/htmldocument/gumbomemory.h"
#include <gumbo.h>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

long countElements(const GumboOutput* output)
{
    long elements = 0;
    std::vector<const GumboNode*> stack{output->root};
    while (!stack.empty()) {
        const GumboNode* node = stack.back();
        stack.pop_back();
        if (node->type != GUMBO_NODE_ELEMENT)
            continue;
        ++elements;
        for (unsigned k = 0; k < node->v.element.children.length; ++k)
            stack.push_back(static_cast<const GumboNode*>(node->v.element.children.data[k]));
    }
    return elements;
}

} // namespace

int main(int argc, char** argv)
{
    const bool regions = argc == 3 && std::strcmp(argv[1], "--regions") == 0;
    if (argc != 2 && !regions) {
        std::fprintf(stderr, "usage: zv-bench-gumboparse [--regions] PAGE.html\n");
        return 2;
    }
    const char* path = argv[argc - 1];
    std::FILE* in = std::fopen(path, "rb");
    if (!in) {
        std::fprintf(stderr, "zv-bench-gumboparse: cannot read %s\n", path);
        return 2;
    }
    std::string bytes;
    char chunk[1 << 16];
    size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, in)) > 0)
        bytes.append(chunk, got);
    std::fclose(in);
    long elements = 0;
    if (regions) {
        zv::GumboMemory memory(std::size_t(1) << 40);
        const QByteArray utf8 = QByteArray::fromRawData(bytes.data(), qsizetype(bytes.size()));
        const GumboOutput* output = memory.parse(utf8);
        if (!output) {
            std::fprintf(stderr, "zv-bench-gumboparse: no memory for %s\n", path);
            return 1;
        }
        elements = countElements(output);
    } else {
        GumboOptions options = kGumboDefaultOptions;
        options.max_errors = 0;
        GumboOutput* output = gumbo_parse_with_options(&options, bytes.data(), bytes.size());
        elements = countElements(output);
        gumbo_destroy_output(&kGumboDefaultOptions, output);
    }
    std::printf("%ld elements\n", elements);
    return 0;
}
