/*
 * Checks parseSpriteSheet, which cuts an encoded sheet into named images as a JSON index directs,
 * and the bounds checks of PremultipliedImage::copy. Most sheets are generated so that a pixel's
 * value follows from its position, which lets a slice be compared with the place it was cut from.
 * A bad value in an entry is logged and the other members go on, while an unusable image or index
 * throws; spriteLines gathers the log lines and messageOf the exception text. The last test puts
 * the demo's own files through the same parser.
 */
#include <vlr/sprite/sprite_parser.hpp>
#include <vlr/util/io.hpp>
#include <vlr/util/logging.hpp>

#include "sprite/sprite_sheet_util.hpp"
#include "support/log_lines.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <QImageReader>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

using namespace vlr;
using Images = std::vector<Immutable<style::Image::Impl>>;

namespace {

// The lines of event Sprite that the call logs, as "WARNING text" or "ERROR text", sorted: errors
// are written at once and warnings on the log thread, so their order between them is not kept.
std::vector<std::string> spriteLines(const std::function<void()>& call) {
    test::LogLines log;
    call();
    // The counter makes each sentinel unique, so one written by an earlier call cannot end this
    // wait too soon.
    static int calls = 0;
    const std::string sentinel = "end of sprite lines " + std::to_string(++calls);
    // Warnings are written in order: once this one is in, every earlier one is.
    Log::Warning(Event::General, sentinel);
    EXPECT_TRUE(log.waitFor(sentinel));
    std::vector<std::string> lines;
    // The sentinel belongs to event General, so this filter leaves it out of the result.
    for (std::string line : log.with("[Sprite]: ")) {
        // A closing quote at the end of the captured line is not part of the expected text. A
        // message that ended in a quote itself would lose it here.
        if (line.ends_with('"')) {
            line.pop_back();
        }
        // The severity is the only word before the thread's name in braces.
        std::string severity;
        // Keeping letters only drops brackets, digits and spaces around the word. The line must
        // contain a brace: without one, find gives npos and the letters of the whole line would be
        // taken.
        for (const char c : line.substr(0, line.find('{'))) {
            if (std::isalpha(static_cast<unsigned char>(c))) {
                severity += c;
            }
        }
        lines.push_back(severity + " " + line.substr(line.find("[Sprite]: ") + std::strlen("[Sprite]: ")));
    }
    // Callers have to compare with a sorted list. In a literal list "1025x1" goes before "1x1025",
    // since '0' sorts before 'x'.
    std::sort(lines.begin(), lines.end());
    return lines;
}

// Gives success a text of its own, so that a table can expect "no error" like any message. Only
// exceptions derived from std::exception are caught; others would leave through the caller.
std::string messageOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no error";
}

const std::string& sheet512() {
    static const std::string png = test::encodePNG(test::positionSheet(512, 512));
    return png;
}

// Reads the four bytes of a pixel at stride * y + 4 * x. The copy through memcpy needs no
// alignment of the buffer. The position is not checked, so x and y must lie inside the image.
std::uint32_t pixelAt(const PremultipliedImage& image, std::uint32_t x, std::uint32_t y) {
    std::uint32_t value = 0;
    std::memcpy(&value, image.data.get() + image.stride() * y + 4 * x, 4);
    return value;
}

// Every pixel of the image is the sheet's pixel at the same place shifted by (x, y).
void expectSlice(const style::Image::Impl& image, std::uint32_t x, std::uint32_t y) {
    // The bounds come from the image itself, so an image of no size passes with nothing compared.
    // Tests that care about the size check it separately.
    for (std::uint32_t row = 0; row < image.image.size.height; ++row) {
        for (std::uint32_t column = 0; column < image.image.size.width; ++column) {
            // A failed ASSERT leaves this helper at the first wrong pixel, which avoids a message
            // for each of up to 262,144 pixels of a 512 x 512 slice. The calling test still goes
            // on.
            ASSERT_EQ(pixelAt(image.image, column, row), test::positionPixel(x + column, y + row))
                << image.id << " at " << column << "," << row;
        }
    }
}

// Four bytes of a PNG chunk's checksum: the CRC-32 of its type and data.
std::uint32_t crc32(const std::string& bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const unsigned char byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) {
            // Handles one bit without a branch: 0u - 1 is a mask of all ones and applies the
            // polynomial, 0u - 0 is zero and leaves only the shift.
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

// PNG stores its integers with the most significant byte first: 60000, or 0xEA60, becomes the
// bytes 00 00 EA 60.
std::string bigEndian(std::uint32_t value) {
    return {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
            static_cast<char>(value)};
}

// A real one-pixel PNG whose header is rewritten to declare another size.
std::string pngDeclaring(std::uint32_t width, std::uint32_t height) {
    std::string png = test::encodePNG(test::positionSheet(1, 1));
    // Signature (8), length (4), "IHDR", then width and height; the checksum follows the 13 bytes.
    png.replace(16, 8, bigEndian(width) + bigEndian(height));
    // Has to follow the change of size, as the checksum covers it. The sum runs over the type and
    // the 13 data bytes, 17 bytes from offset 12, and is stored behind them at 12 + 17 = 29.
    png.replace(29, 4, bigEndian(crc32(png.substr(12, 17))));
    return png;
}

} // namespace

// Each row is one member "img" of an index over a 512 x 512 sheet.
TEST(SpriteSheet, EachBadValueIsLoggedAndTakesItsDefault) {
    // The expected lines are put together from these parts. The prefix ends with an opening quote
    // and this text starts with the closing one, giving "value of 'x' must be an integer between 0
    // and 65535".
    const std::string integer = "' must be an integer between 0 and 65535";
    const std::string prefix = "WARNING Invalid sprite image 'img': value of '";
    const std::string metrics = "ERROR Can't create image with invalid metrics: ";
    const std::string metadata = "ERROR Can't create image with invalid metadata: ";
    // A refused value falls back to its default and the entry is then judged with that. A bad x
    // still gives an image at column 0, but a bad width becomes 0 and brings a second line about
    // invalid metrics. Numbers written as 5.0 or 1e1 are refused although they are whole.
    const struct Row {
        const char* entry;
        std::vector<std::string> lines;
        // Checks the one image made; none is made when empty.
        std::function<void(const style::Image::Impl&)> image;
    } rows[] = {
        {R"({"x": 5.0, "width": 4, "height": 3})",
         {prefix + "x" + integer},
         [](const auto& image) { expectSlice(image, 0, 0); }},
        {R"({"x": -1, "y": 1e1, "width": 4, "height": 3})",
         {prefix + "x" + integer, prefix + "y" + integer},
         [](const auto& image) { expectSlice(image, 0, 0); }},
        {R"({"width": 65536, "height": 3})",
         {prefix + "width" + integer, metrics + "0x3@0,0 in 512x512@1x sprite"}},
        {R"({"width": 4, "height": "3"})",
         {prefix + "height" + integer, metrics + "4x0@0,0 in 512x512@1x sprite"}},
        {R"({"width": 4, "height": 3, "pixelRatio": "2"})",
         {prefix + "pixelRatio' must be a number"},
         [](const auto& image) { EXPECT_EQ(image.pixelRatio, 1.0f); }},
        {R"({"width": 4, "height": 3, "sdf": 1})",
         {prefix + "sdf' must be a boolean"},
         [](const auto& image) { EXPECT_FALSE(image.sdf); }},
        {R"({"width": 4, "height": 3, "stretchX": 3})",
         {prefix + "stretchX' must be an array"},
         [](const auto& image) { EXPECT_TRUE(image.stretchX.empty()); }},
        {R"({"width": 16, "height": 3, "stretchX": [[0, 4], [8], [10, 12]], "stretchY": [[1, "2"], true]})",
         {"WARNING Invalid sprite image 'img': members of 'stretchX' must be an array of two numbers",
          "WARNING Invalid sprite image 'img': members of 'stretchY' must be an array of two numbers",
          "WARNING Invalid sprite image 'img': members of 'stretchY' must be an array of two numbers"},
         [](const auto& image) {
             // A bad range is dropped by itself and its neighbours stay: [8] goes, [0, 4] and [10,
             // 12] remain. Both members of stretchY are bad, hence two equal lines and an empty
             // list.
             EXPECT_EQ(image.stretchX, (style::ImageStretches{{0.0f, 4.0f}, {10.0f, 12.0f}}));
             EXPECT_TRUE(image.stretchY.empty());
         }},
        {R"({"width": 4, "height": 3, "content": [0, 0, 4]})",
         {prefix + "content' must be an array of four numbers"},
         [](const auto& image) { EXPECT_FALSE(image.content); }},
        {R"({"width": 4, "height": 3, "content": {"left": 0}})",
         {prefix + "content' must be an array of four numbers"},
         [](const auto& image) { EXPECT_FALSE(image.content); }},
        {R"({"width": 4, "height": 3, "textFitWidth": "fill", "textFitHeight": "proportional"})",
         {prefix + "textFitWidth' is an invalid value 'fill'"},
         [](const auto& image) {
             // "proportional" is a valid height and logs nothing, but it is dropped as well
             // because its partner was refused.
             EXPECT_FALSE(image.textFitWidth);
             EXPECT_FALSE(image.textFitHeight);
         }},
        {R"({"width": 4, "height": 3, "textFitWidth": "stretchOnly", "textFitHeight": 2})",
         {prefix + "textFitHeight' must be a string"},
         [](const auto& image) {
             EXPECT_FALSE(image.textFitWidth);
             EXPECT_FALSE(image.textFitHeight);
         }},
        {R"({"width": 2000, "height": 10, "pixelRatio": 2})", {metrics + "2000x10@0,0 in 512x512@2x sprite"}},
        {R"({"height": 3})", {metrics + "0x3@0,0 in 512x512@1x sprite"}},
        {R"({"width": 4, "height": 3, "pixelRatio": 0})", {metrics + "4x3@0,0 in 512x512@0x sprite"}},
        {R"({"width": 4, "height": 3, "pixelRatio": -1.5})", {metrics + "4x3@0,0 in 512x512@-1.5x sprite"}},
        {R"({"width": 4, "height": 3, "pixelRatio": 10.000000000000002})",
         {metrics + "4x3@0,0 in 512x512@10.000000000000002x sprite"}},
        {R"({"width": 4, "height": 3, "pixelRatio": 10})",
         {},
         [](const auto& image) { EXPECT_EQ(image.pixelRatio, 10.0f); }},
        // The smallest positive double passes the rule and stays a positive ratio.
        {R"({"width": 4, "height": 3, "pixelRatio": 5e-324})",
         {},
         [](const auto& image) { EXPECT_GT(image.pixelRatio, 0.0f); }},
        {R"({"x": 512, "width": 4, "height": 3})", {metrics + "4x3@512,0 in 512x512@1x sprite"}},
        {R"({"y": 512, "width": 4, "height": 3})", {metrics + "4x3@0,512 in 512x512@1x sprite"}},
        {R"({"x": 509, "width": 4, "height": 3})", {metrics + "4x3@509,0 in 512x512@1x sprite"}},
        {R"({"y": 510, "width": 4, "height": 3})", {metrics + "4x3@0,510 in 512x512@1x sprite"}},
        {R"({"x": 508, "y": 509, "width": 4, "height": 3})",
         {},
         [](const auto& image) { expectSlice(image, 508, 509); }},
        {R"({"width": 16, "height": 3, "stretchX": [[0, 20]]})",
         {metadata + "stretchX is out of bounds or overlapping"}},
        {R"({"width": 16, "height": 3, "stretchY": [[2, 1]]})",
         {metadata + "stretchY is out of bounds or overlapping"}},
        {R"({"width": 16, "height": 3, "content": [0, 0, 17, 3]})", {metadata + "content area is invalid"}},
    };
    // The rows near the edges show that a rectangle may touch the sheet's end but not pass it: 508
    // + 4 = 512 fits, 509 + 4 = 513 does not, and likewise 509 + 3 against 510 + 3 for the rows.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.entry);
        Images images;
        const auto lines = spriteLines([&] {
            images = parseSpriteSheet("default", sheet512(), std::string(R"({"img": )") + row.entry + "}");
        });
        // Copied because the table is const; sorted to match the order in which spriteLines
        // returns its lines.
        auto expected = row.lines;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(lines, expected);
        // An empty function in the row means that the entry must give no image. The assertion also
        // guards the access to images[0] below.
        ASSERT_EQ(images.size(), row.image ? 1u : 0u);
        if (row.image) {
            EXPECT_EQ(images[0]->id, "img");
            row.image(*images[0]);
        }
    }
}

TEST(SpriteSheet, SlicesTheSheetIntoNamedImagesInIndexOrder) {
    // The names are not in alphabetical order, so a parser that sorted them would fail here. The
    // member that is no object and the unknown key "extra" are there to be passed over without a
    // log line.
    const std::string index = R"({
        "park": {"x": 300, "y": 260, "width": 20, "height": 12, "pixelRatio": 2, "sdf": true,
                 "stretchX": [[2, 5], [8, 18]], "stretchY": [[1, 11]], "content": [2, 1, 18, 11],
                 "textFitWidth": "stretchOnly", "textFitHeight": "proportional", "extra": [1, 2]},
        "not an image": 7,
        "dot": {"x": 0, "y": 0, "width": 512, "height": 512},
        "only width fits": {"width": 3, "height": 3, "textFitWidth": "stretchOrShrink"},
        "only height fits": {"width": 3, "height": 3, "textFitHeight": "stretchOnly"}
    })";
    // The id "default" leaves image names bare; another id is put before them with a colon, as in
    // "night:park".
    for (const std::string spriteID : {"default", "night"}) {
        SCOPED_TRACE(spriteID);
        Images images;
        EXPECT_EQ(spriteLines([&] { images = parseSpriteSheet(spriteID, sheet512(), index); }),
                  std::vector<std::string>{});
        const std::string prefix = spriteID == "default" ? "" : spriteID + ":";
        // Four images from five members: the one with the value 7 gives none.
        ASSERT_EQ(images.size(), 4u);
        EXPECT_EQ(images[0]->id, prefix + "park");
        EXPECT_EQ(images[1]->id, prefix + "dot");
        EXPECT_EQ(images[2]->id, prefix + "only width fits");
        EXPECT_EQ(images[3]->id, prefix + "only height fits");

        const auto& park = *images[0];
        // Width and height count pixels of the sheet. The ratio of 2 is stored with the image and
        // does not scale the slice.
        EXPECT_EQ(park.image.size, (Size{20, 12}));
        expectSlice(park, 300, 260);
        EXPECT_EQ(park.pixelRatio, 2.0f);
        EXPECT_TRUE(park.sdf);
        EXPECT_EQ(park.stretchX, (style::ImageStretches{{2.0f, 5.0f}, {8.0f, 18.0f}}));
        EXPECT_EQ(park.stretchY, (style::ImageStretches{{1.0f, 11.0f}}));
        EXPECT_EQ(park.content, (style::ImageContent{2.0f, 1.0f, 18.0f, 11.0f}));
        EXPECT_EQ(park.textFitWidth, style::TextFit::stretchOnly);
        EXPECT_EQ(park.textFitHeight, style::TextFit::proportional);

        expectSlice(*images[1], 0, 0);
        EXPECT_EQ(images[1]->pixelRatio, 1.0f);
        EXPECT_FALSE(images[1]->sdf);
        EXPECT_FALSE(images[1]->content);
        // Fitting to text takes both directions: one alone constrains nothing.
        for (const auto& lone : {images[2], images[3]}) {
            EXPECT_FALSE(lone->textFitWidth) << lone->id;
            EXPECT_FALSE(lone->textFitHeight) << lone->id;
        }
    }
    // An index without members is valid: it gives an empty list and does not throw.
    EXPECT_TRUE(parseSpriteSheet("default", sheet512(), "{}").empty());
}

TEST(SpriteSheet, SidesUpTo1024PixelsReachingTheSheetsEdge) {
    // One pixel larger than the longest side allowed, so the entries of 1025 pixels lie within the
    // sheet and are refused for their length alone. The "widest" one starts at 1 and ends exactly
    // at the edge, 1 + 1024 = 1025.
    const std::string sheet = test::encodePNG(test::positionSheet(1025, 1025));
    Images images;
    const auto lines = spriteLines([&] {
        images = parseSpriteSheet("default", sheet, R"({
            "widest": {"x": 1, "width": 1024, "height": 1},
            "tallest": {"y": 1, "width": 1, "height": 1024},
            "too wide": {"width": 1025, "height": 1},
            "too tall": {"width": 1, "height": 1025}
        })");
    });
    EXPECT_EQ(lines,
              (std::vector<std::string>{
                  "ERROR Can't create image with invalid metrics: 1025x1@0,0 in 1025x1025@1x sprite",
                  "ERROR Can't create image with invalid metrics: 1x1025@0,0 in 1025x1025@1x sprite"}));
    ASSERT_EQ(images.size(), 2u);
    expectSlice(*images[0], 1, 0);
    expectSlice(*images[1], 0, 1);
}

// With the sums in 16 bits, 64600 + 1000 would wrap to 64 and pass.
TEST(SpriteSheet, RectanglesAreBoundedWithoutWrapping) {
    // Wide enough that an offset which fits 16 bits, plus a width within the limit, goes past
    // 65535. A height of one pixel keeps the sheet small.
    const std::string sheet = test::encodePNG(test::positionSheet(65000, 1));
    Images images;
    const auto lines = spriteLines([&] {
        images = parseSpriteSheet("default", sheet, R"({
            "wrapping": {"x": 64600, "width": 1000, "height": 1},
            "last": {"x": 64000, "width": 1000, "height": 1}
        })");
    });
    EXPECT_EQ(lines,
              (std::vector<std::string>{
                  "ERROR Can't create image with invalid metrics: 1000x1@64600,0 in 65000x1@1x sprite"}));
    // The refused member comes first in the index and does not keep the next from being made. That
    // one ends exactly at the edge: 64000 + 1000 = 65000.
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0]->id, "last");
    expectSlice(*images[0], 64000, 0);
}

TEST(SpriteSheet, UnusableSheetsThrow) {
    // Read from Qt so that the expected message follows the limit in force. At four bytes a pixel,
    // 60000 x 60000 would need about 13,700 MiB.
    const std::string limit = std::to_string(QImageReader::allocationLimit());
    const struct {
        const char* name;
        std::string image;
        std::string json;
        std::string message;
    } rows[] = {
        // The image is decoded first, whatever the index.
        {"no image, no index", "not an image", "{", "Unsupported image type"},
        {"empty image", "", "{}", "Unsupported image type"},
        {"cut image", sheet512().substr(0, 60), "{}", "Unsupported image type"},
        {"declares 60000 x 60000", pngDeclaring(60000, 60000), "{}",
         "Image of 60000x60000 pixels exceeds the decoding limit of " + limit + " MiB"},
        {"empty index", sheet512(), "", "Failed to parse JSON: The document is empty. at offset 0"},
        {"cut index", sheet512(), "{", "Failed to parse JSON: Missing a name for object member. at offset 1"},
        {"deep index", sheet512(), std::string(100000, '['),
         "Failed to parse JSON: Invalid value. at offset 100000"},
        {"array root", sheet512(), "[]", "Sprite JSON root must be an object"},
        {"number root", sheet512(), "3", "Sprite JSON root must be an object"},
    };
    // The deep index reports its error at offset 100000, the end of its text, so the parser has
    // gone through all the open brackets without running out of stack.
    for (const auto& row : rows) {
        EXPECT_EQ(messageOf([&] { parseSpriteSheet("default", row.image, row.json); }), row.message)
            << row.name;
    }
}

// 100,000 names for one 1024 x 1024 rectangle would ask for 400 GiB of copies.
TEST(SpriteSheet, ManyNamesForOneRectangleStopAtTheBudget) {
    // One copy of the full sheet takes 1024 * 1024 * 4 bytes, or 4 MiB, which makes the budget
    // easy to count in copies.
    const std::string sheet = test::encodePNG(test::positionSheet(1024, 1024));
    std::string index = "{";
    for (int i = 0; i < 100000; ++i) {
        // The names are the numbers from "0" to "99999", so the name in the log line tells how
        // many members came before it.
        index += (i ? ",\"" : "\"") + std::to_string(i) + R"(":{"width":1024,"height":1024})";
    }
    index += "}";
    Images images;
    const auto lines = spriteLines([&] { images = parseSpriteSheet("default", sheet, index); });
    // The sheet's own 4 MiB and 64 MiB more: 17 copies.
    const std::uint64_t budget = 4 * 1024 * 1024 + spriteImageBudgetBytes;
    // The copies "0" to "16" use up the 68 MiB exactly, so reaching the budget is allowed and only
    // going over it stops. "17" is the member named, and 100000 - 18 = 99982 follow it. There is
    // one line for all of them, not one each.
    EXPECT_EQ(lines, (std::vector<std::string>{"ERROR Sprite sheet images exceed " + std::to_string(budget) +
                                               " bytes: skipping '17' and the 99982 members after it"}));
    ASSERT_EQ(images.size(), 17u);
    EXPECT_EQ(images.back()->id, "16");
    expectSlice(*images.back(), 0, 0);
}

TEST(ImageCopy, ChecksItsRectangles) {
    PremultipliedImage source({4, 3});
    // The 4 x 3 source has 48 bytes, so the values 0 to 47 do not repeat and each pixel differs
    // from the others.
    for (std::size_t i = 0; i < source.bytes(); ++i) {
        source.data[i] = static_cast<std::uint8_t>(i);
    }
    PremultipliedImage target({5, 5});
    // Takes the source position, the target position and the size, in that order. The two pixels
    // end in the target's last corner: 3 + 2 = 5 and 4 + 1 = 5.
    PremultipliedImage::copy(source, target, {1, 1}, {3, 4}, {2, 1});
    EXPECT_EQ(pixelAt(target, 3, 4), pixelAt(source, 1, 1));
    EXPECT_EQ(pixelAt(target, 4, 4), pixelAt(source, 2, 1));
    // The pixels to the left of the copy and above it must still hold the zeros the target started
    // with.
    EXPECT_EQ(pixelAt(target, 2, 4), 0u);
    EXPECT_EQ(pixelAt(target, 3, 3), 0u);

    PremultipliedImage empty;
    // An offset whose sum wraps to a small number: max + 2 is 1 in 32 bits, which would pass a
    // check that compares the sum with a side of 4 or 5.
    const auto max = std::numeric_limits<std::uint32_t>::max();
    const struct {
        const char* name;
        std::function<void()> copy;
        std::string message;
    } rows[] = {
        {"nothing to copy",
         [&] {
             // A width of 0 leaves nothing to copy whatever the height, so this is accepted even
             // though both images are empty.
             PremultipliedImage::copy(empty, empty, {0, 0}, {0, 0}, {0, 5});
         },
         "no error"},
        {"no source",
         [&] {
             PremultipliedImage::copy(empty, target, {0, 0}, {0, 0}, {1, 1});
         },
         "invalid source for image copy"},
        {"no destination",
         [&] {
             PremultipliedImage::copy(source, empty, {0, 0}, {0, 0}, {1, 1});
         },
         "invalid destination for image copy"},
        {"wider than the source",
         [&] {
             // The target is 5 pixels wide and would take the row; only the source, 4 wide, is too
             // small.
             PremultipliedImage::copy(source, target, {0, 0}, {0, 0}, {5, 1});
         },
         "out of range source coordinates for image copy"},
        {"wrapping source",
         [&] {
             PremultipliedImage::copy(source, target, {max, 0}, {0, 0}, {2, 1});
         },
         "out of range source coordinates for image copy"},
        {"below the destination",
         [&] {
             // Row 5 is the first one below a target of 5 rows, while the source rectangle is
             // valid, so the message must name the destination.
             PremultipliedImage::copy(source, target, {0, 0}, {0, 5}, {1, 1});
         },
         "out of range destination coordinates for image copy"},
        {"wrapping destination",
         [&] {
             PremultipliedImage::copy(source, target, {0, 0}, {0, max}, {1, 2});
         },
         "out of range destination coordinates for image copy"},
    };
    // The table only stores the copies; each runs here, inside messageOf, which turns its
    // exception into text.
    for (const auto& row : rows) {
        EXPECT_EQ(messageOf(row.copy), row.message) << row.name;
    }
}

// The demo's committed sheets: every image at both ratios, and nothing to complain about.
TEST(SpriteSheet, TheDemoSheetsHoldEveryImageAtBothRatios) {
    const struct {
        const char* stem;
        std::uint32_t ratio;
    } sheets[] = {{"demo", 1}, {"demo@2x", 2}};
    // Sizes at ratio 1, valid for both sheets: in "demo@2x" the "capital" must be 24 x 24 pixels
    // to come out as 12 x 12.
    const std::map<std::string, Size> sizes = {{"capital", {12, 12}}, {"star", {16, 16}},
                                               {"square", {12, 12}},  {"hatch", {8, 8}},
                                               {"dots", {8, 8}},      {"check", {8, 8}}};
    for (const auto& sheet : sheets) {
        SCOPED_TRACE(sheet.stem);
        const std::string stem = test::fixturePath(std::string("../../demo/sprite/") + sheet.stem);
        const auto image = util::readFile(stem + ".png");
        const auto json = util::readFile(stem + ".json");
        // Both files are dereferenced below, so the test has to stop here when either cannot be
        // read.
        ASSERT_TRUE(image && json);
        Images images;
        EXPECT_EQ(spriteLines([&] { images = parseSpriteSheet("default", *image, *json); }),
                  std::vector<std::string>{});
        // Collected in a map so that the order of the index does not matter, while a missing,
        // additional or renamed image still makes the comparison fail.
        std::map<std::string, Size> found;
        for (const auto& entry : images) {
            EXPECT_EQ(entry->pixelRatio, static_cast<float>(sheet.ratio)) << entry->id;
            const Size size = entry->image.size;
            found.emplace(entry->id, Size{size.width / sheet.ratio, size.height / sheet.ratio});
        }
        EXPECT_EQ(found, sizes);
    }
}
