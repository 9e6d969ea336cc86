// The engine hands blobs to external functions as a struct of callbacks; this
// in-memory stand-in implements that ABI: segments are returned in pieces
// (status -1) when the reader's buffer is smaller, 1 when a segment is complete,
// 0 at the end.
#include "UdfTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

namespace {

// Serves a fixed list of segments through a blobcallback and records whatever is written to it.
// The read position only moves forward, so one instance can be read through once, from the first
// segment to the last.
class FakeBlob {
public:
    // Fills the callback with this object's own functions and handle, plus the segment count, the
    // longest segment and the total length computed from the list. Because blob_handle holds this,
    // the object must stay where it was built; a copy would still hand the callback the original's
    // address.
    explicit FakeBlob(std::vector<std::string> segments = {}) : segments_(std::move(segments)) {
        // Here &FakeBlob::get names the static overload: the target type of blob_get_segment
        // selects it over the member get() that returns the callback.
        callback_.blob_get_segment = &FakeBlob::get;
        callback_.blob_put_segment = &FakeBlob::putSegment;
        callback_.blob_lseek = nullptr;
        callback_.blob_handle = this;
        callback_.blob_number_segments = static_cast<ISC_LONG>(segments_.size());
        // For {"hello ", "", "world"}, max is 6 and total is 11, and the empty segment still
        // counts as one of the 3 segments.
        ISC_LONG max = 0, total = 0;
        for (const std::string& s : segments_) {
            max = std::max<ISC_LONG>(max, static_cast<ISC_LONG>(s.size()));
            total += static_cast<ISC_LONG>(s.size());
        }
        callback_.blob_max_segment = max;
        callback_.blob_total_length = total;
    }

    BLOBCALLBACK get() { return &callback_; }
    const std::string& written() const { return written_; }
    int reads() const { return reads_; }

private:
    // Copies at most size bytes of the current segment, starting at offset_. Example: with size 2,
    // "hello " comes back as "he" and "ll" with -1, then "o " with 1. An empty segment copies
    // nothing and returns 1 at once, so the reader sees a complete segment of length zero.
    static short get(void* handle, ISC_UCHAR* buffer, ISC_USHORT size, ISC_USHORT* length) {
        auto* self = static_cast<FakeBlob*>(handle);
        // The count rises before the end check, so the final call that returns 0 also counts as a
        // read.
        ++self->reads_;
        *length = 0;
        // Past the last segment, every further call returns 0 with length 0.
        if (self->segment_ >= self->segments_.size()) return 0;
        const std::string& s = self->segments_[self->segment_];
        const std::size_t n = std::min<std::size_t>(size, s.size() - self->offset_);
        std::copy_n(s.data() + self->offset_, n, buffer);
        *length = static_cast<ISC_USHORT>(n);
        self->offset_ += n;
        if (self->offset_ < s.size()) return -1;
        ++self->segment_;
        self->offset_ = 0;
        return 1;
    }

    // Appends rather than replaces, so several put calls build up one result.
    static void putSegment(void* handle, const ISC_UCHAR* buffer, ISC_USHORT length) {
        static_cast<FakeBlob*>(handle)->written_.append(reinterpret_cast<const char*>(buffer), length);
    }

    std::vector<std::string> segments_;
    // segment_ and offset_ together form the read position, and offset_ goes back to 0 each time a
    // segment is finished.
    std::size_t segment_ = 0;
    std::size_t offset_ = 0;
    std::string written_;
    int reads_ = 0;
    // Value-initialised, so any field the constructor does not set starts at zero.
    blobcallback callback_{};
};

TEST(UdfBlobs, PiecesOfASegmentedBlob) {
    // The empty middle segment checks that readers step over a segment of length zero instead of
    // taking it as the end.
    const std::vector<std::string> segments = {"hello ", "", "world"};
    struct Case {
        const char* what;
        std::string (*call)(BLOBCALLBACK);
        const char* expected;
    };
    // Positions are 1-based on the 11-byte "hello world". Mid 5,4 starts at the fifth byte, 'o',
    // and gives "o wo". A start of 0 acts like 1, a start of 12 lies past the end, and a count
    // larger than the text gives the whole text.
    const Case cases[] = {
        {"whole", [](BLOBCALLBACK b) { return str(BlobAsPChar(b)); }, "hello world"},
        {"left 3",
         [](BLOBCALLBACK b) {
             ISC_LONG n = 3;
             return str(BlobLeft(b, &n));
         },
         "hel"},
        {"left 0",
         [](BLOBCALLBACK b) {
             ISC_LONG n = 0;
             return str(BlobLeft(b, &n));
         },
         ""},
        {"left 99",
         [](BLOBCALLBACK b) {
             ISC_LONG n = 99;
             return str(BlobLeft(b, &n));
         },
         "hello world"},
        {"mid 5,4",
         [](BLOBCALLBACK b) {
             ISC_LONG s = 5, n = 4;
             return str(BlobMid(b, &s, &n));
         },
         "o wo"},
        {"mid 0,2",
         [](BLOBCALLBACK b) {
             ISC_LONG s = 0, n = 2;
             return str(BlobMid(b, &s, &n));
         },
         "he"},
        {"mid 12,2",
         [](BLOBCALLBACK b) {
             ISC_LONG s = 12, n = 2;
             return str(BlobMid(b, &s, &n));
         },
         ""},
        {"mid max",
         [](BLOBCALLBACK b) {
             // INT_MAX for both start and count must give an empty result rather than wrapping
             // around when the two are added.
             ISC_LONG s = INT_MAX, n = INT_MAX;
             return str(BlobMid(b, &s, &n));
         },
         ""},
        {"right 3",
         [](BLOBCALLBACK b) {
             ISC_LONG n = 3;
             return str(BlobRight(b, &n));
         },
         "rld"},
        {"right 100",
         [](BLOBCALLBACK b) {
             ISC_LONG n = 100;
             return str(BlobRight(b, &n));
         },
         "hello world"},
        {"right -1",
         [](BLOBCALLBACK b) {
             // A negative count gives an empty string, not the whole text.
             ISC_LONG n = -1;
             return str(BlobRight(b, &n));
         },
         ""},
    };
    for (const Case& c : cases) {
        // A new blob is built for each case because reading consumes its position.
        FakeBlob blob(segments);
        EXPECT_EQ(c.call(blob.get()), c.expected) << c.what;
    }
}

TEST(UdfBlobs, LinesCountFromOneAndDropTheCarriageReturn) {
    const std::vector<std::string> segments = {"first\r\nsec", "ond\n\nfourth"};
    const char* expected[] = {"", "first", "second", "", "fourth", ""};
    for (ISC_LONG line = 0; line <= 5; ++line) {
        FakeBlob blob(segments);
        EXPECT_EQ(str(BlobLine(blob.get(), &line)), expected[line]) << line;
    }
    FakeBlob trailing({"only\n"});
    ISC_LONG two = 2;
    EXPECT_EQ(str(BlobLine(trailing.get(), &two)), "");
}

// The 9000 bytes cycle through a to z, so each expected piece is a substring of big at a known
// offset.
TEST(UdfBlobs, LargeBlobsAreReadInFragmentsAndCutAt1024Bytes) {
    std::string big;
    for (int i = 0; i < 9000; ++i) big += static_cast<char>('a' + i % 26);
    const std::vector<std::string> segments = {big.substr(0, 5000), big.substr(5000)};  // 5000 > the read buffer
    {
        FakeBlob blob(segments);
        // Text results hold at most 1024 bytes, so reading the whole blob gives only the first
        // 1024.
        EXPECT_EQ(str(BlobAsPChar(blob.get())), big.substr(0, 1024));
    }
    {
        FakeBlob blob(segments);
        ISC_LONG n = 5000;
        // BlobRight asks for 5000 bytes but gets the last 1024, starting at 9000 − 1024 = 7976.
        EXPECT_EQ(str(BlobRight(blob.get(), &n)), big.substr(9000 - 1024));
    }
    {
        FakeBlob blob(segments);
        ISC_LONG start = 4990, n = 20;
        // Start 4990 is 1-based, so the 20 bytes begin at index 4989 and cross from the first
        // segment into the second at index 5000.
        EXPECT_EQ(str(BlobMid(blob.get(), &start, &n)), big.substr(4989, 20));
    }
    {
        FakeBlob blob(segments);
        ISC_LONG line = 1;
        EXPECT_EQ(str(BlobLine(blob.get(), &line)), big.substr(0, 1024));
    }
    FakeBlob blob(segments);
    // These queries must match what the constructor stored: a total of 9000, 2 segments and a
    // longest segment of 5000.
    EXPECT_EQ(BlobSize(blob.get()), 9000);
    EXPECT_EQ(BlobSegmentCount(blob.get()), 2);
    EXPECT_EQ(BlobMaxSegmentLength(blob.get()), 5000);
}

TEST(UdfBlobs, ReadingStopsOnceTheResultIsComplete) {
    FakeBlob blob({"abc", "def", "ghi", "jkl"});
    ISC_LONG n = 2;
    EXPECT_EQ(str(BlobLeft(blob.get(), &n)), "ab");
    // The single read of "abc" already holds the two bytes asked for, so the second segment is
    // never requested.
    EXPECT_EQ(blob.reads(), 1);
}

TEST(UdfBlobs, EmptyAndMissingBlobsGiveEmptyResults) {
    FakeBlob empty;
    EXPECT_EQ(str(BlobAsPChar(empty.get())), "");
    EXPECT_EQ(BlobSize(empty.get()), 0);

    // A zeroed callback has a null handle and null functions, so each call must return an empty
    // result without calling through them.
    blobcallback noHandle{};
    ISC_LONG n = 5;
    EXPECT_EQ(str(BlobAsPChar(&noHandle)), "");
    EXPECT_EQ(str(BlobRight(&noHandle, &n)), "");
    EXPECT_EQ(str(BlobLine(&noHandle, &n)), "");
    EXPECT_EQ(str(BlobAsPChar(nullptr)), "");
    EXPECT_EQ(BlobSize(nullptr), 0);
    EXPECT_EQ(BlobSegmentCount(nullptr), 0);
    EXPECT_EQ(BlobMaxSegmentLength(nullptr), 0);
    // With no result blob, StrBlob returns null.
    EXPECT_EQ(StrBlob("x", nullptr), nullptr);
}

TEST(UdfBlobs, StrBlobWritesTheTextIntoTheResultBlob) {
    FakeBlob out;
    // StrBlob returns the result blob it was given and writes the bytes unchanged, CR LF included.
    EXPECT_EQ(StrBlob("L\xEDnea 1\r\n", out.get()), out.get());
    EXPECT_EQ(out.written(), "L\xEDnea 1\r\n");

    FakeBlob untouched;
    // An empty string leaves written() empty; that holds whether StrBlob writes nothing or writes
    // a segment of length zero.
    StrBlob("", untouched.get());
    EXPECT_EQ(untouched.written(), "");
}

}  // namespace
