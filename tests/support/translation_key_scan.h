#pragma once

#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

// Reads the program's sources and finds every label key they look up, whichever helper the key
// goes through on its way to the lookup. A helper is any function (or lambda kept in a variable)
// that hands one of its text parameters — directly, through a local copy or through a member it
// fills — to a lookup (`trKey`, `trKeyNoop`, `Localization::instance().text`) or to another
// helper; the literals written in that parameter's place at the calls are keys. Literals in
// every branch of an argument count ("a ? \"x\" : \"y\"" gives both).
namespace keyscan {

struct Use {
    QString file;   // the first file that looks the key up
    QString helper; // the function it goes through there
};

struct Result {
    QMap<QString, Use> keys;
    // Key -> every helper it is handed to.
    QMap<QString, QSet<QString>> routes;
    // Helper name -> the positions of its key parameters (the lookups themselves included).
    QMap<QString, QList<int>> helpers;
};

// roots: folders whose *.cpp and *.h files are read, recursively.
Result scan(const QStringList& roots);

// The source text without comments (string and character literals kept as written).
QString stripComments(const QString& text);

} // namespace keyscan
