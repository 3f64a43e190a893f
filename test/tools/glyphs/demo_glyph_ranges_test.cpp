/*
 * Checks the glyph range files shipped with the demo from three sides. They are parsed by the
 * engine and compared line by line with what a separate Python protobuf reader prints, their
 * glyphs are tested for plausible metrics and distance fields, and the generator program is run
 * again to see that it produces the same bytes. The last test covers that program's failure on a
 * font that is not there. The helpers list, read and parse the files and put glyphs into the text
 * form the reader uses.
 */
#include "support/child_process.hpp"

#include <vlr/text/glyph_range_format.hpp>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

const QString demoRanges = QStringLiteral(VELLORA_DEMO_DIR "/fonts/DejaVu Sans");
const std::string dejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// A file that does not open is recorded as a failure without stopping the test, and the caller
// goes on with an empty string.
std::string readFile(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll().toStdString();
}

// The order is by name, not by number: 1024-1279.pbf comes before 256-511.pbf.
QStringList rangeFiles(const QString& directory) {
    return QDir(directory).entryList({QStringLiteral("*.pbf")}, QDir::Files, QDir::Name);
}

vlr::GlyphRange rangeOfFile(const QString& name) {
    // "256-511.pbf" gives first 256 and last 511. `value` returns an empty string for a missing
    // part, so a name without a dash yields 0 for the second bound after the failed expectation
    // instead of an invalid access.
    const auto bounds = QString(name).remove(QStringLiteral(".pbf")).split(QLatin1Char('-'));
    EXPECT_EQ(bounds.size(), 2) << name.toStdString();
    return {static_cast<std::uint16_t>(bounds.value(0).toUInt()),
            static_cast<std::uint16_t>(bounds.value(1).toUInt()), 0};
}

// One line per glyph, as the protobuf reader prints it.
std::string describe(const vlr::Glyph& glyph) {
    // Weighting each byte by its position makes the sum depend on their order: bytes 3 and 5 give
    // 1*3 + 2*5 = 13, swapped they give 11. It wraps at 32 bits, and the Python reader has to
    // compute it in the same way.
    std::uint32_t checksum = 0;
    for (std::size_t i = 0; i < glyph.bitmap.bytes(); ++i) {
        checksum += static_cast<std::uint32_t>(i + 1) * glyph.bitmap.data[i];
    }
    std::ostringstream line;
    line << "glyph " << glyph.id << " " << glyph.metrics.width << " " << glyph.metrics.height << " "
         << glyph.metrics.left << " " << glyph.metrics.top << " " << glyph.metrics.advance << " "
         << glyph.bitmap.bytes() << " " << checksum;
    return line.str();
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream stream(text);
    // getline adds no empty entry for a final line break, so the result matches a list built line
    // by line.
    for (std::string line; std::getline(stream, line);) {
        result.push_back(line);
    }
    return result;
}

} // namespace

TEST(DemoGlyphRanges, ProtobufReadsThemAsTheEngineDoes) {
    const QStringList files = rangeFiles(demoRanges);
    ASSERT_FALSE(files.isEmpty());
    std::vector<std::string> arguments{"/usr/bin/python3", VELLORA_GLYPH_READER};
    std::vector<std::string> expected;
    std::size_t bytes = 0;
    for (const QString& name : files) {
        SCOPED_TRACE(name.toStdString());
        const vlr::GlyphRange range = rangeOfFile(name);
        // Each file covers one aligned block of 256 code points, such as 768 to 1023.
        EXPECT_EQ(range.first % 256, 0);
        EXPECT_EQ(range.last, range.first + 255);
        EXPECT_LE(range.first, 0x2F00);
        const std::string data = readFile(demoRanges + QLatin1Char('/') + name);
        bytes += data.size();
        const auto glyphs = vlr::parseGlyphRange(range, data);
        EXPECT_FALSE(glyphs.empty()) << "only ranges that hold glyphs are made";
        // Each file starts with a header line ending in its glyph count, followed by its glyphs.
        // Files go into `expected` and `arguments` in the same order, which the comparison of the
        // two lists relies on.
        expected.push_back("file " + name.toStdString() + " DejaVu_Sans " + std::to_string(range.first) +
                           "-" + std::to_string(range.last) + " " + std::to_string(glyphs.size()));
        for (const auto& glyph : glyphs) {
            expected.push_back(describe(glyph));
        }
        arguments.push_back((demoRanges + QLatin1Char('/') + name).toStdString());
    }
    // Latin, Greek, Cyrillic and the general punctuation are all there.
    for (const char* name : {"0-255.pbf", "256-511.pbf", "768-1023.pbf", "1024-1279.pbf", "8192-8447.pbf"}) {
        EXPECT_TRUE(files.contains(QString::fromLatin1(name))) << name;
    }
    // The engine keeps every glyph the file holds, and protobuf's reader sees the same ones.
    const auto read = vlr::test::ChildProcess::run(arguments, "");
    ASSERT_EQ(read.exitCode, 0) << read.error;
    EXPECT_EQ(lines(read.output), expected);
    // All the files together must stay below 3 MiB, that is 3 * 1048576 bytes.
    EXPECT_LT(bytes, std::size_t(3) << 20);
}

TEST(DemoGlyphRanges, HoldTheGlyphsOfTheirScriptsAsDistanceFields) {
    std::map<std::uint32_t, vlr::Glyph> glyphs;
    for (const QString& name : rangeFiles(demoRanges)) {
        for (auto& glyph :
             vlr::parseGlyphRange(rangeOfFile(name), readFile(demoRanges + QLatin1Char('/') + name))) {
            // The id is copied first, so that the map key does not depend on a glyph that is being
            // moved from.
            const auto id = glyph.id;
            glyphs.emplace(id, std::move(glyph));
        }
    }
    // A space advances the pen without a bitmap.
    ASSERT_TRUE(glyphs.contains(0x20));
    EXPECT_FALSE(glyphs.at(0x20).bitmap.valid());
    EXPECT_GT(glyphs.at(0x20).metrics.advance, 4u);

    // A, é, Ω, Ж, the em dash and the euro sign.
    for (const std::uint32_t id : {0x41u, 0xE9u, 0x3A9u, 0x416u, 0x2014u, 0x20ACu}) {
        SCOPED_TRACE(id);
        ASSERT_TRUE(glyphs.contains(id));
        const auto& glyph = glyphs.at(id);
        EXPECT_GT(glyph.metrics.width, 5u);
        // The division is between integers, so a width of 17 asks for an advance above 8. The
        // advance may be smaller than the width.
        EXPECT_GT(glyph.metrics.advance, glyph.metrics.width / 2);
        // Inside the ink the field passes the edge value, the border's corners stay below it.
        const auto& bitmap = glyph.bitmap;
        std::uint8_t highest = 0;
        for (std::size_t i = 0; i < bitmap.bytes(); ++i) {
            highest = std::max(highest, bitmap.data[i]);
        }
        EXPECT_GT(highest, 191);
        // The first and last bytes are two opposite corners of the bitmap.
        EXPECT_LT(bitmap.data[0], 100);
        EXPECT_LT(bitmap.data[bitmap.bytes() - 1], 100);
    }
    // Capitals stand on the baseline, 24 units below where the format measures tops from.
    const auto& capital = glyphs.at(0x48);
    // Tops below that line are negative: a capital 17 units high has a top of -7, and -7 + 24 =
    // 17. The height is cast so that the comparison is made between signed numbers.
    EXPECT_EQ(static_cast<std::int32_t>(capital.metrics.height), capital.metrics.top + 24);
    // A descender reaches below it.
    const auto& descender = glyphs.at(0x67);
    // A glyph 18 units high with a top of -11, for example, reaches 5 units below the baseline, as
    // 18 is more than 13.
    EXPECT_GT(static_cast<std::int32_t>(descender.metrics.height), descender.metrics.top + 24);
}

TEST(DemoGlyphRanges, AreWhatTheToolMakes) {
    QTemporaryDir dir;
    const auto made = vlr::test::ChildProcess::run(
        {VELLORA_GLYPHS_PROGRAM, dejaVuSans, "DejaVu Sans", dir.path().toStdString(), "0", "0x4FF"}, "");
    ASSERT_EQ(made.exitCode, 0) << made.error;
    EXPECT_NE(made.output.find("0-255.pbf: "), std::string::npos) << made.output;
    const QStringList files = rangeFiles(dir.path());
    // 0x4FF is 1279, so the requested span is five blocks of 256, listed here in name order.
    EXPECT_EQ(files, (QStringList{QStringLiteral("0-255.pbf"), QStringLiteral("1024-1279.pbf"),
                                  QStringLiteral("256-511.pbf"), QStringLiteral("512-767.pbf"),
                                  QStringLiteral("768-1023.pbf")}));
    for (const QString& name : files) {
        // Comparing inside EXPECT_TRUE keeps the binary contents out of the message when the files
        // differ.
        EXPECT_TRUE(readFile(dir.filePath(name)) == readFile(demoRanges + QLatin1Char('/') + name))
            << name.toStdString();
    }
}

TEST(DemoGlyphRanges, TheToolFailsOnAFontItCannotRead) {
    QTemporaryDir dir;
    // The font path lies in the new, empty directory, so it is certain not to exist.
    const auto made = vlr::test::ChildProcess::run({VELLORA_GLYPHS_PROGRAM,
                                                    dir.filePath(QStringLiteral("missing.ttf")).toStdString(),
                                                    "DejaVu Sans", dir.path().toStdString()},
                                                   "");
    EXPECT_EQ(made.exitCode, 1);
    EXPECT_NE(made.error.find("vellora-make-glyphs: the font file cannot be read"), std::string::npos)
        << made.error;
    // A failed run must leave no range files behind.
    EXPECT_TRUE(rangeFiles(dir.path()).isEmpty());
}
