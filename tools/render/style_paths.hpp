#pragma once

#include <QByteArray>
#include <QString>

// Archive and file sources take absolute paths only: turns the relative "mbtiles://",
// "pmtiles://file://" and "file://" URLs of a style's sources, tiles, sprite sheets and glyphs into
// absolute ones against the style file's directory. Fails with a message for text that is not a
// JSON object.
bool absoluteArchivePaths(const QByteArray& style, const QString& directory, QByteArray& result,
                          QString& error);
