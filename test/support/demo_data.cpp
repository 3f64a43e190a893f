/*
 * Joins paths onto a demo data folder fixed at compile time and has a Python script turn the
 * archive found there into a PMTiles copy. The path helpers do not check that a file exists; a
 * missing archive shows up only once something opens it.
 */
#include "support/demo_data.hpp"

#include "support/child_process.hpp"
#include "support/test_support.hpp"

#include <QJsonDocument>
#include <QJsonObject>

#include <stdexcept>

namespace vlr::test {

std::string demoMBTilesPath() {
    return std::string(VELLORA_DEMO_DATA) + "/natural-earth.mbtiles";
}

std::string demoDataPath(const std::string& name) {
    return std::string(VELLORA_DEMO_DATA) + "/" + name;
}

std::string demoSpritePath() {
    return std::string(VELLORA_DEMO_DATA) + "/../sprite/demo";
}

std::string writeDemoPMTiles(const std::string& directory) {
    const std::string path = directory + "/natural-earth.pmtiles";
    // Through a JSON writer, so that any character of the source path survives.
    const QJsonObject description{{QStringLiteral("mbtiles"), QString::fromStdString(demoMBTilesPath())}};
    const ChildProcess::Result result =
        ChildProcess::run({"python3", fixturePath("storage/make_pmtiles.py"), path},
                          QJsonDocument(description).toJson(QJsonDocument::Compact).toStdString());
    // A nonzero exit code ends in an exception, so a caller holding the returned path knows that
    // the script reported success.
    if (result.exitCode != 0) {
        throw std::runtime_error("writing the demo's PMTiles copy to " + path + " failed: " + result.error);
    }
    return path;
}

} // namespace vlr::test
