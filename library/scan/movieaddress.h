#pragma once
#include <QString>
#include <optional>

namespace zv {

// The value of the first source attribute of a markup fragment: the first
// "SRC" (any case, so "lowsrc" counts too) followed by optional blanks and
// "=", then optional blanks, then a value in apostrophes, in double quotes, or
// unquoted up to a blank or ">". Blanks are U+0020 only; tabs and line breaks
// are ordinary characters. The value keeps its case. std::nullopt when there
// is no such attribute, or its value is empty or not terminated inside the
// fragment.
std::optional<QString> extractSrcValue(const QString& fragment);

// A fragment read in place: the range [begin, end) of a larger text, or that
// range with the five characters at splice replaced by " src" (an OBJECT's
// MOVIE ... VALUE rewrite). Nothing is copied until the value is cut out, so
// the cost of an extraction is the distance to the value, not the size of the
// fragment.
class FragmentText {
public:
    FragmentText(QStringView whole, qsizetype begin, qsizetype end, qsizetype splice = -1);
    qsizetype size() const { return m_size; }
    char16_t at(qsizetype i) const;
    QString mid(qsizetype from, qsizetype length) const;

private:
    QStringView m_whole;
    qsizetype m_begin;
    qsizetype m_splice; // index in the fragment where " src" stands, or -1
    qsizetype m_size;
};
std::optional<QString> extractSrcValue(const FragmentText& fragment);

// The absolute address of a movie whose source value is src, on the page at
// page, or the empty string when none can be formed.
// - The page address loses its query ("?") and its fragment ("#").
// - When the page declares a base address (baseHref), relative values resolve
//   against it (itself resolved against the page; "/" is the site root), as
//   the browser fetches them. An http(s) page's base must be http(s) as well:
//   any other is ignored.
// - A value with a scheme ("http:", "https:", "file:", "ftp:", ...) is
//   returned unchanged; "//host/x" takes the page's scheme.
// - "/x" resolves against the page's scheme and authority ("file:///C:/..."
//   keeps its drive root); a bare "/" gives nothing.
// - Anything else goes after the page's directory and a "/". Dot segments are
//   not resolved: "../a.swf" stays in the address.
QString funSrcPath(const QString& src, const QString& page, const QString& baseHref = {});

// funSrcPath for the many values of one page: the page's part (its base, its
// directory, its scheme, its site root) is worked out once.
// resolve(src) == funSrcPath(src, page, baseHref).
class AddressResolver {
public:
    explicit AddressResolver(const QString& page, const QString& baseHref = {});
    QString resolve(const QString& src) const;

private:
    QString m_directory;    // the base's directory and a "/"
    QString m_schemePrefix; // the base up to and with its scheme's ":"; empty without one
    std::optional<QString> m_siteRoot;
};

} // namespace zv
