#pragma once

#include <string>

namespace vlr::test {

// Absolute path of the demo's MBTiles archive in the source tree.
std::string demoMBTilesPath();

// Absolute path of a file of the demo's data folder (demo/data).
std::string demoDataPath(const std::string& name);

// Absolute path of the demo's sprite sheet without its ending: ".json" and ".png" (and "@2x"
// before them) follow.
std::string demoSpritePath();

// Writes the PMTiles copy of the demo archive (every tile, uncompressed) into
// `directory` with the test tree's archive writer and answers the file's
// absolute path. Throws std::runtime_error with the writer's error output
// when it fails.
std::string writeDemoPMTiles(const std::string& directory);

} // namespace vlr::test
