/*
 * Writes the given tiles into a new SQLite file, all within the constructor. The first failure is
 * kept in error_ and stops later statements from running, so error() tells whether url() leads to
 * a complete archive.
 */
#include "support/tile_archive.hpp"

#include <QByteArray>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>

namespace vlr::test {

TileArchive::TileArchive(const std::map<CanonicalTileID, std::string>& tiles) {
    path_ = dir_.filePath("tiles.mbtiles").toStdString();
    // Start values from which the first tile sets both ends: zooms 3 and 5 give 3 and 5. With no
    // tiles, the metadata gets 0 for both.
    std::uint32_t minZoom = 32;
    std::uint32_t maxZoom = 0;
    for (const auto& [id, tile] : tiles) {
        minZoom = std::min<std::uint32_t>(minZoom, id.z);
        maxZoom = std::max<std::uint32_t>(maxZoom, id.z);
    }
    // Qt finds connections by name across the process, so the path keeps two archives apart.
    const QString connection = QString::fromStdString("tile-archive-" + path_);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", connection);
        db.setDatabaseName(QString::fromStdString(path_));
        if (!db.open()) {
            error_ = db.lastError().text().toStdString();
        } else {
            QSqlQuery query(db);
            const std::string statements[] = {
                "CREATE TABLE metadata (name TEXT, value TEXT)",
                "CREATE TABLE tiles (zoom_level INTEGER, tile_column INTEGER, tile_row INTEGER, "
                "tile_data BLOB)",
                "INSERT INTO metadata VALUES ('name', 'tiles'), ('format', 'pbf'), ('minzoom', '" +
                    std::to_string(tiles.empty() ? 0 : minZoom) + "'), ('maxzoom', '" +
                    std::to_string(maxZoom) + "')"};
            for (const std::string& statement : statements) {
                if (error_.empty() && !query.exec(QString::fromStdString(statement))) {
                    error_ = query.lastError().text().toStdString();
                }
            }
            for (const auto& [id, tile] : tiles) {
                // The archive counts rows from the south.
                query.prepare("INSERT INTO tiles VALUES (?, ?, ?, ?)");
                query.addBindValue(id.z);
                query.addBindValue(id.x);
                // At zoom 2, y 0 becomes row 3 and y 3 becomes row 0.
                query.addBindValue((1u << id.z) - 1 - id.y);
                query.addBindValue(QByteArray(tile.data(), static_cast<qsizetype>(tile.size())));
                if (error_.empty() && !query.exec()) {
                    error_ = query.lastError().text().toStdString();
                }
            }
        }
    }
    // The inner block has destroyed db and its query by now; Qt wants no user of a connection left
    // when it is removed.
    QSqlDatabase::removeDatabase(connection);
}

} // namespace vlr::test
