// The bare parse the scan is compared with: read the page's bytes, parse them
// with gumbo (with the options the static document uses: no error records),
// count the elements, free the tree.
//
// usage: zv-bench-gumboparse PAGE.html
#include <gumbo.h>
#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: zv-bench-gumboparse PAGE.html\n");
        return 2;
    }
    std::FILE* in = std::fopen(argv[1], "rb");
    if (!in) {
        std::fprintf(stderr, "zv-bench-gumboparse: cannot read %s\n", argv[1]);
        return 2;
    }
    std::string bytes;
    char chunk[1 << 16];
    size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, in)) > 0)
        bytes.append(chunk, got);
    std::fclose(in);
    GumboOptions options = kGumboDefaultOptions;
    options.max_errors = 0;
    GumboOutput* output = gumbo_parse_with_options(&options, bytes.data(), bytes.size());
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
    gumbo_destroy_output(&kGumboDefaultOptions, output);
    std::printf("%ld elements\n", elements);
    return 0;
}
