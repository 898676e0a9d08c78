#pragma once
#include <QByteArray>
#include <functional>
#include <memory>
#include <optional>

namespace zv {

// Undoes an answer's Content-Encoding (gzip or deflate) piece by piece, and
// knows whether the compressed stream reached its end: an answer cut in the
// middle decodes without error up to the cut, which is not a whole body.
class BodyDecoder {
public:
    // Where the decoded bytes go; false stops the decoding.
    using Output = std::function<bool(const char* data, qint64 size)>;

    // A decoder for the header's value; std::nullopt for an encoding that is
    // not known here. "identity" and an empty value pass the bytes through.
    static std::optional<BodyDecoder> forEncoding(const QByteArray& contentEncoding);

    BodyDecoder(BodyDecoder&&) noexcept;
    BodyDecoder& operator=(BodyDecoder&&) noexcept;
    ~BodyDecoder();

    // False when the bytes are not valid for the encoding or output said
    // false.
    bool feed(const char* data, qint64 size, const Output& output);
    // True when the stream ended where a stream of its encoding ends.
    bool complete() const;

    QByteArray encoding() const;

private:
    struct Inflater;
    enum class Kind { Identity, Gzip, Deflate };
    explicit BodyDecoder(Kind kind);

    Kind m_kind;
    std::unique_ptr<Inflater> m_inflater;
};

} // namespace zv
