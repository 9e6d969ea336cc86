// Text functions over blobs, read through the engine's blob callback.
// Positions and line numbers count from 1, as in Mid.
#include "Common.h"
#include "FreeUDFLib.h"

using namespace udf;

namespace {

bool readable(BLOBCALLBACK blob) {
    return blob && blob->blob_handle && blob->blob_get_segment;
}

// Byte-at-a-time view of the blob's segments.
class Reader {
public:
    explicit Reader(BLOBCALLBACK blob) : blob_(blob), done_(!readable(blob)) {}

    int next() {
        while (pos_ == len_) {
            if (done_) return -1;
            fill();
        }
        return chunk_[pos_++];
    }

private:
    void fill() {
        ISC_USHORT got = 0;
        const short status = blob_->blob_get_segment(blob_->blob_handle, chunk_, sizeof chunk_, &got);
        pos_ = 0;
        len_ = got > sizeof chunk_ ? sizeof chunk_ : got;
        // 0 is the end; guard also against a callback that keeps returning nothing.
        if (status == 0 || (len_ == 0 && ++emptyReads_ > 65536)) done_ = true;
        if (len_) emptyReads_ = 0;
    }

    BLOBCALLBACK blob_;
    bool done_;
    ISC_UCHAR chunk_[4096];
    std::size_t pos_ = 0;
    std::size_t len_ = 0;
    long emptyReads_ = 0;
};

char* result() {
    static thread_local char out[kLongText + 1];
    return out;
}

std::size_t clampCount(std::int64_t n) {
    return n <= 0 ? 0 : (n > static_cast<std::int64_t>(kLongText) ? kLongText : static_cast<std::size_t>(n));
}

// `count` bytes after skipping `skip`; a NUL in the blob ends the text.
char* take(BLOBCALLBACK blob, std::int64_t skip, std::size_t count) {
    char* out = result();
    Reader r(blob);
    std::size_t n = 0;
    if (count > 0) {
        for (; skip > 0; --skip)
            if (r.next() < 0) break;
        for (int c; n < count && (c = r.next()) >= 0;) out[n++] = static_cast<char>(c);
    }
    out[n] = '\0';
    return out;
}

}  // namespace

extern "C" {

// The blob's first 1024 bytes as text.
char* BlobAsPChar(BLOBCALLBACK blob) {
    return take(blob, 0, kLongText);
}

char* BlobLeft(BLOBCALLBACK blob, const ISC_LONG* count) {
    return take(blob, 0, clampCount(integer(count)));
}

// The 1-based line-th line; line feeds separate lines, a CR before one is dropped.
char* BlobLine(BLOBCALLBACK blob, const ISC_LONG* line) {
    char* out = result();
    out[0] = '\0';
    std::int64_t wanted = integer(line);
    if (wanted < 1) return out;
    Reader r(blob);
    std::size_t n = 0;
    for (int c; (c = r.next()) >= 0;) {
        if (c == '\n') {
            if (--wanted == 0) break;
            continue;
        }
        if (wanted == 1 && n < kLongText) out[n++] = static_cast<char>(c);
    }
    if (wanted > 1) n = 0;
    if (n > 0 && out[n - 1] == '\r') --n;
    out[n] = '\0';
    return out;
}

ISC_LONG BlobMaxSegmentLength(BLOBCALLBACK blob) {
    return blob ? blob->blob_max_segment : 0;
}

char* BlobMid(BLOBCALLBACK blob, const ISC_LONG* start, const ISC_LONG* count) {
    const std::int64_t from = integer(start) - 1;
    return take(blob, from < 0 ? 0 : from, clampCount(integer(count)));
}

// The last `count` bytes (at most 1024).
char* BlobRight(BLOBCALLBACK blob, const ISC_LONG* count) {
    const std::size_t keep = clampCount(integer(count));
    char window[2 * kLongText];
    std::size_t n = 0;
    Reader r(blob);
    if (keep > 0) {
        for (int c; (c = r.next()) >= 0;) {
            if (n == sizeof window) {
                std::memmove(window, window + n - keep, keep);
                n = keep;
            }
            window[n++] = static_cast<char>(c);
        }
    }
    const std::size_t from = n > keep ? n - keep : 0;
    return put(result(), kLongText + 1, window + from, n - from);
}

ISC_LONG BlobSegmentCount(BLOBCALLBACK blob) {
    return blob ? blob->blob_number_segments : 0;
}

ISC_LONG BlobSize(BLOBCALLBACK blob) {
    return blob ? blob->blob_total_length : 0;
}

// Writes the text into the result blob (the declaration's second parameter).
BLOBCALLBACK StrBlob(const char* in, BLOBCALLBACK blob) {
    const std::size_t len = boundedLength(in, kLongText);
    if (blob && blob->blob_handle && blob->blob_put_segment && len > 0)
        blob->blob_put_segment(blob->blob_handle, reinterpret_cast<const ISC_UCHAR*>(text(in)),
                               static_cast<ISC_USHORT>(len));
    return blob;
}

}  // extern "C"
