// Which store a [Records] Database setting gives, and the settings that are
// refused: a connection string must not carry a password.
#include <gtest/gtest.h>

#include "records/line_record_store.h"
#include "records/records_setup.h"
#include "records/sqlite_record_store.h"

namespace {

TEST(RecordsSetup, TheFileIsNamedInItsFolder) {
    EXPECT_EQ(RecordsFileIn("/opt/dvk3e"), "/opt/dvk3e/DVK3E.db");
    EXPECT_EQ(RecordsFileIn("/home/op/.local/share/dvk3e/"), "/home/op/.local/share/dvk3e/DVK3E.db");
    EXPECT_EQ(RecordsFileIn("C:\\工具"), "C:\\工具\\DVK3E.db");
    EXPECT_EQ(RecordsFileIn(""), "DVK3E.db");
}

TEST(RecordsSetup, ChoosesTheStoreTheSettingNames) {
    struct Case {
        std::string database;
        bool line;
    };
    for (const Case& c :
         {Case{"", false}, Case{"  ", false}, Case{"postgresql://records.line/dvk3e", true},
          Case{"host=records.line dbname=dvk3e user=bench", true}, Case{"service=dvk3e-records", true}}) {
        std::string problem;
        const auto store = MakeRecordStore(c.database, "/tmp/DVK3E.db", problem);
        ASSERT_TRUE(store) << c.database << ": " << problem;
        EXPECT_EQ(dynamic_cast<LineRecordStore*>(store.get()) != nullptr, c.line) << c.database;
        EXPECT_EQ(dynamic_cast<SqliteRecordStore*>(store.get()) != nullptr, !c.line) << c.database;
    }
}

TEST(RecordsSetup, RefusesAPasswordInTheSettingWithoutRepeatingIt) {
    for (const char* database : {"postgresql://bench:s3cret-pw@records.line/dvk3e",
                                 "postgresql://records.line/dvk3e?password=s3cret-pw",
                                 "host=records.line password=s3cret-pw dbname=dvk3e"}) {
        std::string problem;
        EXPECT_FALSE(MakeRecordStore(database, "/tmp/DVK3E.db", problem)) << database;
        EXPECT_NE(problem.find("password"), std::string::npos) << problem;
        EXPECT_NE(problem.find(".pgpass"), std::string::npos) << problem;
        EXPECT_EQ(problem.find("s3cret"), std::string::npos) << problem;

        PostgresRecordStore direct(database);
        EXPECT_FALSE(direct.Connect());
        EXPECT_EQ(direct.LastError().find("s3cret"), std::string::npos) << direct.LastError();
    }
}

TEST(RecordsSetup, RefusesASettingThatIsNoConnectionString) {
    // Not even a broken one that holds a password is repeated.
    for (const char* database : {"host='records", "host=records password='s3cret-pw", "records.line/dvk3e"}) {
        std::string problem;
        EXPECT_FALSE(MakeRecordStore(database, "/tmp/DVK3E.db", problem)) << database;
        EXPECT_NE(problem.find("not a PostgreSQL connection string"), std::string::npos) << problem;
        EXPECT_EQ(problem.find("s3cret"), std::string::npos) << problem;
    }
}

} // namespace
