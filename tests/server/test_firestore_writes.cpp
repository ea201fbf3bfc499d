// Firestore writes at the stand-in's routes (documents:commit and PATCH of a document): Firestore's
// documented limits (a field path's length and depth, a document's nesting and size, transforms
// per document) and the JSON type of every member are checked before anything is written; a write
// beyond them is answered 400 INVALID_ARGUMENT, the document stays as it was and other shops'
// writes go on. Writes right at the limits are kept. Also: the addresses the identity service
// refuses, and a test-control body of the wrong type.
#include "core/json.h"
#include "support/http_answer.h"
#include "support/test_main.h"
#include "support/test_server.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QtTest>

#include <string>

namespace {

// Builds Firestore write bodies as JSON, sends them over HTTP to a test server and judges them by
// the answer and by reading the document back. The builders nest: commitOf wraps what updateOf or
// transformOf made, and fieldsNesting and documentOfSize supply fields right at or just past a
// limit. The _data methods turn these into rows of a query and a body, where a null query means a
// commit and another one a PATCH. init resets the server and writes the same small document before
// each row, so a refused write can be checked against that known state. writesAtTheLimitsAreKept
// is instead one chain of steps on the same document.
const char* const kOwner = "fs-owner";
const QString kFirestore = QStringLiteral("/firestore.googleapis.com/v1/projects/p/databases/(default)/documents");

// The resource name as it stands inside a body. The URL in kFirestore has the host and version in
// front of the same path, so the two are not interchangeable.
std::string firestoreName(const std::string& uid) { return "projects/p/databases/(default)/documents/users/" + uid; }

// A field path of `names` names: "a.a.a…".
std::string dottedPath(int names) {
    // n names take 2n - 1 bytes: 21 names are 41 bytes, so that path breaks the depth limit alone,
    // while 2,000 names are 3,999 bytes and break the length limit as well.
    std::string path = "a";
    for (int i = 1; i < names; ++i) path += ".a";
    return path;
}

// Fields whose deepest field is at `depth`: "a" holding a map holding "a"… down to a text, or,
// `throughLists`, a list holding a list… down to a text.
Json fieldsNesting(int depth, bool throughLists) {
    Json value = Json{{"stringValue", "deep"}};
    // Wraps depth - 1 times, because the outer "a" of the return is the first level. Depth 3 wraps
    // twice: a map in "a", a map in that, then the text. Depth 1 leaves the bare text.
    for (int level = depth; level > 1; --level)
        value = throughLists ? Json{{"arrayValue", Json{{"values", Json::array({value})}}}}
                             : Json{{"mapValue", Json{{"fields", Json{{"a", value}}}}}};
    return Json{{"a", value}};
}

// Json::array is spelled out because a braced list of pairs that start with a text would become an
// object instead of a list.
Json commitOf(const Json& write) { return Json{{"writes", Json::array({write})}}; }

// Sets no updateMask, so the write replaces the whole document: fields it doesn't name are gone
// afterwards. Takes `fields` as Json so that a test can also pass something that is no object,
// such as 5.
Json updateOf(const Json& fields, const std::string& uid = kOwner) {
    return Json{{"update", Json{{"name", firestoreName(uid)}, {"fields", fields}}}};
}

Json transformOf(const Json& fieldPath) {
    Json write = updateOf(Json::object());
    // An empty mask beside empty fields makes the update part change nothing, so the fields
    // already there survive and just the transform acts. Without the mask the document would first
    // be replaced by an empty one.
    write["updateMask"] = Json{{"fieldPaths", Json::array()}};
    write["updateTransforms"] = Json::array({Json{{"fieldPath", fieldPath}, {"setToServerValue", "REQUEST_TIME"}}});
    return write;
}

// Fields of one text field "s" whose document is `size` bytes: its name as Firestore counts it,
// its fields as they are stored ({"s":{"stringValue":"x…"}}) and 32.
Json documentOfSize(std::size_t size) {
    // For kOwner this is 6 + 9 + 16 + 24 + 32 = 87 bytes, so a document of 1 MiB (1,048,576) gets
    // a text of 1,048,489. It holds just for this account and a field named "s". A size below 87
    // would wrap around, as the subtraction is unsigned.
    const std::size_t overhead = (std::string("users").size() + 1) + (std::string(kOwner).size() + 1) + 16 +
                                 std::string(R"({"s":{"stringValue":""}})").size() + 32;
    return Json{{"s", Json{{"stringValue", std::string(size - overhead, 'x')}}}};
}

} // namespace

// QtTest runs the private slots as tests and feeds a slot from the one of the same name ending in
// _data, so the two must be renamed together. The helpers above them are no slots and are not run
// by themselves.
class TestFirestoreWrites : public QObject {
    Q_OBJECT
    TestServer server;
    QNetworkAccessManager nam;

    HttpAnswer send(const QByteArray& method, const QString& path, const QByteArray& body, const QString& token) {
        return sendJsonRequest(nam, server.baseUrl() + path, method, body, token);
    }
    QString owner() { return server.tokenFor(QString::fromLatin1(kOwner)); }
    HttpAnswer commit(const Json& body) { return send("POST", kFirestore + QStringLiteral(":commit"), json::dumpBytes(body), owner()); }
    // Takes raw bytes, not Json, so that rows can send any body. `query` is appended as it is and
    // must bring its own "?" and any escaping.
    HttpAnswer patch(const QString& query, const QByteArray& body) {
        return send("PATCH", kFirestore + QStringLiteral("/users/") + QLatin1String(kOwner) + query, body, owner());
    }
    HttpAnswer document() {
        return send("GET", kFirestore + QStringLiteral("/users/") + QLatin1String(kOwner), {}, owner());
    }
    // The owner's document with one field, as every test starts.
    bool writeFirstDocument() { return commit(commitOf(updateOf(Json{{"kept", Json{{"stringValue", "yes"}}}}))).status == 200; }
    // Compares the whole field map, so a leftover field counts as a change just as a lost one
    // does. The status comes first so that the fields are read from a successful answer only.
    bool documentIsFirstDocument() {
        const HttpAnswer doc = document();
        return doc.status == 200 && doc.json["fields"] == Json{{"kept", Json{{"stringValue", "yes"}}}};
    }
    // Whether another shop's sale and another account's document are still written.
    bool othersStillWrite() {
        // Uses two further accounts, one on the sales route and one on Firestore, so a refused
        // write that left either kind of writing stuck shows up here.
        const HttpAnswer sale = send("POST", QStringLiteral("/api/sales"),
                                     json::dumpBytes(Json{{"user_id", "shop-b"}, {"name", "Walk-in"}, {"amount", 5}}),
                                     server.tokenFor(QStringLiteral("shop-b")));
        const HttpAnswer doc = send("POST", kFirestore + QStringLiteral(":commit"),
                                    json::dumpBytes(commitOf(updateOf(Json{{"b", Json{{"stringValue", "x"}}}}, "fs-other"))),
                                    server.tokenFor(QStringLiteral("fs-other")));
        return sale.status == 201 && doc.status == 200;
    }
    // The checks run from the outside in: the body must be an object holding "error" before its
    // members are looked up. The code inside the body has to agree with the HTTP status.
    static bool invalidArgument(const HttpAnswer& a) {
        return a.status == 400 && a.json.is_object() && a.json.contains("error") &&
               a.json["error"].value("status", std::string()) == "INVALID_ARGUMENT" &&
               a.json["error"].value("code", 0) == 400 && a.json["error"]["message"].is_string();
    }

private slots:
    void initTestCase() { QVERIFY(server.start()); }
    // QtTest calls this before every data row, not just once per test, and skips the row's test if
    // a check here fails.
    void init() {
        QVERIFY(server.reset());
        QVERIFY(writeFirstDocument());
    }

    // --- Firestore's limits --------------------------------------------------------------------

    // A commit sends "commit" bodies; a PATCH sends `query` and the body.
    void writesBeyondTheLimitsAreRefused_data() {
        QTest::addColumn<QString>("query"); // null: a commit
        QTest::addColumn<QByteArray>("body");
        const QString commit;
        const auto c = [](const Json& write) { return json::dumpBytes(commitOf(write)); };
        QTest::newRow("transform path of 21 names") << commit << c(transformOf(dottedPath(21)));
        // The write that cost gigabytes while every shop's writes waited: 4 KB.
        QTest::newRow("transform path of 2,000 names") << commit << c(transformOf(dottedPath(2000)));
        // A single name, so the depth is 1 and the length is the one limit broken.
        QTest::newRow("transform path of 1,501 bytes") << commit << c(transformOf(std::string(1501, 'a')));
        // The fields are empty, so the mask's path is the one thing that can be refused.
        Json masked = updateOf(Json::object());
        masked["updateMask"] = Json{{"fieldPaths", Json::array({dottedPath(21)})}};
        QTest::newRow("mask path of 21 names") << commit << c(masked);
        // transformOf brings t0 and the loop adds t1 to t500, which makes 501.
        Json transforms = transformOf("t0");
        for (int i = 1; i < 501; ++i)
            transforms["updateTransforms"].push_back(Json{{"fieldPath", "t" + std::to_string(i)}, {"setToServerValue", "REQUEST_TIME"}});
        QTest::newRow("501 transforms") << commit << c(transforms);
        QTest::newRow("field name of 1,501 bytes")
            << commit << c(updateOf(Json{{std::string(1501, 'n'), Json{{"nullValue", nullptr}}}}));
        QTest::newRow("document of 1 MiB and a byte") << commit << c(updateOf(documentOfSize(1024 * 1024 + 1)));

        // Built from a literal, this string is not null, unlike the default-constructed `commit`.
        // The test picks its route by isNull(), so replacing it with QString() would send the
        // PATCH rows to the commit route.
        const QString whole = QStringLiteral("");
        const auto p = [](const Json& fields) { return json::dumpBytes(Json{{"fields", fields}}); };
        QTest::newRow("patch: maps 21 levels deep") << whole << p(fieldsNesting(21, false));
        QTest::newRow("patch: lists 21 levels deep") << whole << p(fieldsNesting(21, true));
        QTest::newRow("patch: document of 1 MiB and a byte") << whole << p(documentOfSize(1024 * 1024 + 1));
        // QTest wants the exact type of the column in each cell. The outer QString ensures it even
        // where Qt's + yields a string-builder type.
        QTest::newRow("patch: mask path of 21 names")
            << QString(QStringLiteral("?updateMask.fieldPaths=") + QString::fromStdString(dottedPath(21)))
            << p(Json::object());
        // The mask names just "kept", so the overlong field lies outside it and must be refused
        // all the same.
        QTest::newRow("patch: field name of 1,501 bytes")
            << QStringLiteral("?updateMask.fieldPaths=kept") << p(Json{{std::string(1501, 'n'), Json{{"nullValue", nullptr}}}});
    }
    void writesBeyondTheLimitsAreRefused() {
        QFETCH(QString, query);
        QFETCH(QByteArray, body);
        const HttpAnswer a = query.isNull() ? send("POST", kFirestore + QStringLiteral(":commit"), body, owner()) : patch(query, body);
        QVERIFY2(invalidArgument(a), a.raw.left(300).constData());
        QVERIFY(documentIsFirstDocument());
        QVERIFY(othersStillWrite());
    }

    void writesAtTheLimitsAreKept() {
        // A field 20 names deep, set by the server's time.
        HttpAnswer a = commit(commitOf(transformOf(dottedPath(20))));
        QVERIFY2(a.status == 200, a.raw.left(300).constData());
        Json value = document().json["fields"];
        // The field written by init is still there, which shows that the transform merged into the
        // document. The parentheses around the braces keep the macro from splitting its arguments
        // at commas.
        QCOMPARE(value["kept"], Json({{"stringValue", "yes"}}));
        // Nineteen steps down lead to the map that holds the twentieth "a", the one the transform
        // set.
        for (int level = 1; level < 20; ++level) value = value["a"]["mapValue"]["fields"];
        QVERIFY(value["a"].contains("timestampValue"));

        // Maps and lists 20 levels deep, kept as sent.
        for (const bool lists : {false, true}) {
            const Json fields = fieldsNesting(20, lists);
            // A PATCH without a mask replaces the document, so the lists of the second round are
            // not mixed with the maps of the first.
            a = patch(QString(), json::dumpBytes(Json{{"fields", fields}}));
            QVERIFY2(a.status == 200, a.raw.left(300).constData());
            QCOMPARE(a.json["fields"], fields);
            QCOMPARE(document().json["fields"], fields);
        }

        // A path and a field name of 1,500 bytes; 500 transforms.
        const std::string longName(1500 - 2, 'n');
        a = commit(commitOf(transformOf("`" + longName + "`")));
        QVERIFY2(a.status == 200, a.raw.left(300).constData());
        QVERIFY(document().json["fields"][longName].contains("timestampValue"));
        Json transforms = transformOf("t0");
        for (int i = 1; i < 500; ++i)
            transforms["updateTransforms"].push_back(Json{{"fieldPath", "t" + std::to_string(i)}, {"setToServerValue", "REQUEST_TIME"}});
        a = commit(commitOf(transforms));
        QVERIFY2(a.status == 200, a.raw.left(300).constData());
        QCOMPARE(a.json["writeResults"][0]["transformResults"].size(), size_t(500));

        // A document of exactly 1 MiB as stored; a field more is refused, and the document stays
        // as it was.
        const Json full = documentOfSize(1024 * 1024);
        // Without a mask this clears the long name and the 500 timestamps of the steps before,
        // which would otherwise add to the size.
        a = commit(commitOf(updateOf(full)));
        QVERIFY2(a.status == 200, a.raw.left(300).constData());
        QCOMPARE(document().json["fields"], full);
        // The request itself is tiny. The mask makes it a merge, so "s" stays and the size must be
        // judged on the merged document; without the mask "t" would replace "s" and the result
        // would be small enough.
        Json more = updateOf(Json{{"t", Json{{"nullValue", nullptr}}}});
        more["updateMask"] = Json{{"fieldPaths", Json::array({"t"})}};
        QVERIFY(invalidArgument(commit(commitOf(more))));
        QVERIFY(invalidArgument(patch(QStringLiteral("?updateMask.fieldPaths=t"),
                                      json::dumpBytes(Json{{"fields", Json{{"t", Json{{"nullValue", nullptr}}}}}}))));
        QCOMPARE(document().json["fields"], full);
        QVERIFY(othersStillWrite());
    }

    // --- members of the wrong JSON type --------------------------------------------------------

    void malformedWritesAreRefused_data() {
        QTest::addColumn<QString>("query"); // null: a commit
        QTest::addColumn<QByteArray>("body");
        const QString commit;
        const std::string name = firestoreName(kOwner);
        const auto c = [](const Json& write) { return json::dumpBytes(commitOf(write)); };
        // Takes the write by value, so the shared `update` is the same for every row.
        const auto with = [](Json write, const char* key, const Json& value) {
            write[key] = value;
            return write;
        };
        // "no" differs from the "yes" that init stored, so a malformed write that was carried out
        // anyway would show when the document is compared.
        const Json kept = Json{{"kept", Json{{"stringValue", "no"}}}};
        const Json update = updateOf(kept);
        QTest::newRow("name a number") << commit << c(Json{{"update", Json{{"name", 5}, {"fields", kept}}}});
        QTest::newRow("name of a document below the account's")
            << commit << c(Json{{"update", Json{{"name", name + "/sub/x"}, {"fields", kept}}}});
        QTest::newRow("fieldPath a number") << commit << c(transformOf(7));
        QTest::newRow("fieldPath missing")
            << commit << c(with(updateOf(kept), "updateTransforms", Json::array({Json{{"setToServerValue", "REQUEST_TIME"}}})));
        QTest::newRow("setToServerValue a number")
            << commit << c(with(updateOf(kept), "updateTransforms", Json::array({Json{{"fieldPath", "t"}, {"setToServerValue", 1}}})));
        QTest::newRow("updateTransforms an object") << commit << c(with(update, "updateTransforms", Json{{"fieldPath", "t"}}));
        QTest::newRow("updateTransforms holding a number") << commit << c(with(update, "updateTransforms", Json::array({5})));
        QTest::newRow("updateMask a number") << commit << c(with(update, "updateMask", 5));
        QTest::newRow("fieldPaths a text") << commit << c(with(update, "updateMask", Json{{"fieldPaths", "kept"}}));
        QTest::newRow("fieldPaths holding a number") << commit << c(with(update, "updateMask", Json{{"fieldPaths", Json::array({7})}}));
        QTest::newRow("currentDocument a number") << commit << c(with(update, "currentDocument", 5));
        QTest::newRow("exists a text") << commit << c(with(update, "currentDocument", Json{{"exists", "yes"}}));
        QTest::newRow("update a list") << commit << c(Json{{"update", Json::array()}});
        QTest::newRow("fields a number") << commit << c(updateOf(5));
        QTest::newRow("field not a value") << commit << c(updateOf(Json{{"kept", 5}}));
        QTest::newRow("text a number") << commit << c(updateOf(Json{{"kept", Json{{"stringValue", 5}}}}));
        // An empty list stands where an object belongs. Being empty, it offers no bad element to
        // trip over, so the container's own type has to be checked.
        QTest::newRow("map's fields a list")
            << commit << c(updateOf(Json{{"kept", Json{{"mapValue", Json{{"fields", Json::array()}}}}}}));
        QTest::newRow("map with another member")
            << commit << c(updateOf(Json{{"kept", Json{{"mapValue", Json{{"fields", Json::object()}, {"x", Json::array()}}}}}}));
        QTest::newRow("list's values an object")
            << commit << c(updateOf(Json{{"kept", Json{{"arrayValue", Json{{"values", Json::object()}}}}}}));
        QTest::newRow("place a list")
            << commit << c(updateOf(Json{{"kept", Json{{"geoPointValue", Json{{"latitude", Json::array({Json::array()})}}}}}}));
        // These two rows skip the helper `c`, since it would wrap the write in a proper list.
        QTest::newRow("writes an object") << commit << json::dumpBytes(Json{{"writes", update}});
        QTest::newRow("writes holding a number") << commit << json::dumpBytes(Json{{"writes", Json::array({5})}});

        const QString whole = QStringLiteral("");
        QTest::newRow("patch: fields a number") << whole << json::dumpBytes(Json{{"fields", 5}});
        QTest::newRow("patch: field not a value") << whole << json::dumpBytes(Json{{"fields", Json{{"kept", "no"}}}});
        QTest::newRow("patch: body a list") << whole << QByteArray("[]");
        // An unquoted name in a field path can't begin with a digit, so the path is refused though
        // the body is well formed.
        QTest::newRow("patch: mask path not a path")
            << QStringLiteral("?updateMask.fieldPaths=7kept") << json::dumpBytes(Json{{"fields", kept}});
    }
    void malformedWritesAreRefused() {
        QFETCH(QString, query);
        QFETCH(QByteArray, body);
        const HttpAnswer a = query.isNull() ? send("POST", kFirestore + QStringLiteral(":commit"), body, owner()) : patch(query, body);
        QVERIFY2(invalidArgument(a), a.raw.left(300).constData());
        QVERIFY(documentIsFirstDocument());
    }

    // Test control reads its bodies as strictly: a member of another type is no 500.
    void controlMembersOfTheWrongTypeAreRefused() {
        // Starts at 0 so that a call that never filled in the status fails the comparison.
        int status = 0;
        server.control("POST", QStringLiteral("whatsapp/state"),
                       R"({"shop_id":"shop-a","status":"CONNECTED","is_active":"yes"})", &status);
        QCOMPARE(status, 400);
    }

    // --- addresses -----------------------------------------------------------------------------

    void addressesWithAnEmptyPartAreRefused_data() {
        QTest::addColumn<QString>("address");
        QTest::newRow("ends in a dot") << "owner@shop.";
        QTest::newRow("domain starts with a dot") << "a@.b";
        QTest::newRow("two dots") << "a@shop..test";
        QTest::newRow("nothing before the @") << "@shop.test";
        QTest::newRow("nothing after the @") << "owner@";
        QTest::newRow("two @") << "owner@shop@test";
    }
    void addressesWithAnEmptyPartAreRefused() {
        QFETCH(QString, address);
        // Sign-in must answer INVALID_EMAIL as well, so it has to judge the address itself instead
        // of just reporting an unknown account.
        for (const char* method : {"signUp", "signInWithPassword"}) {
            const HttpAnswer a = send("POST",
                                      QStringLiteral("/identitytoolkit.googleapis.com/v1/accounts:") + QLatin1String(method) +
                                          QStringLiteral("?key=k"),
                                      json::dumpBytes(Json{{"email", address.toStdString()}, {"password", "secret-1"}}), {});
            QCOMPARE(a.status, 400);
            QCOMPARE(json::text(a.json["error"], "message"), QStringLiteral("INVALID_EMAIL"));
        }
    }
};

QRD_TEST_GUILESS_MAIN(TestFirestoreWrites)
#include "test_firestore_writes.moc"
