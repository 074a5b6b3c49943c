/*
 * Checks the SQL text helpers against worked examples. sql::parseParameters turns each :name
 * outside quotes and comments into ? and collects the names upper-cased. sql::splitScript cuts a
 * script into statements without splitting procedure bodies, and follows set term. sql::identifier
 * accepts only a plain, trimmed name and throws DbError for anything else.
 */
#include "platform/db/DbError.h"
#include "platform/db/SqlText.h"

#include <gtest/gtest.h>

using namespace platform::db;

namespace {

// One parse case: the input statement, the text expected after each marker becomes ?, and every
// marker's name in order of appearance, repeats included.
struct ParamCase {
  const char* sql;
  const char* text;
  std::vector<QString> names;
};

// The statement on one line: a case's printout becomes its test's name.
void PrintTo(const ParamCase& c, std::ostream* os) { *os << nameText(QString::fromUtf8(c.sql)); }

class ParseParameters : public ::testing::TestWithParam<ParamCase> {};

TEST_P(ParseParameters, TurnsNamesIntoMarksOutsideQuotesAndComments) {
  const auto& c = GetParam();
  const auto p = sql::parseParameters(QString::fromUtf8(c.sql));
  EXPECT_EQ(p.text, QString::fromUtf8(c.text));
  EXPECT_EQ(p.names, c.names);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ParseParameters,
    ::testing::Values(
        ParamCase{"select * from t where id = :id", "select * from t where id = ?", {"ID"}},
        ParamCase{"select :Id, :ID, :x from t where a = :id", "select ?, ?, ? from t where a = ?", {"ID", "ID", "X", "ID"}},
        ParamCase{"select ':a' from t where b = :b", "select ':a' from t where b = ?", {"B"}},
        ParamCase{"select 'it''s :a' from t where b = :b", "select 'it''s :a' from t where b = ?", {"B"}},
        ParamCase{"select \":a\" from t", "select \":a\" from t", {}},
        ParamCase{"select a -- :x comment\n from t where c = :c", "select a -- :x comment\n from t where c = ?", {"C"}},
        ParamCase{"select a /* :x ; */ from t where c=:c;", "select a /* :x ; */ from t where c=?;", {"C"}},
        ParamCase{"select q'{:x}' from t where c = :c", "select q'{:x}' from t where c = ?", {"C"}},
        ParamCase{"update t set nazwa = :nazwa_1 where id=:id", "update t set nazwa = ? where id=?", {"NAZWA_1", "ID"}},
        ParamCase{"select a from t where b = :żółw", "select a from t where b = ?", {"ŻÓŁW"}},
        ParamCase{"select 1 from t where : x", "select 1 from t where : x", {}}));

// Three parts come back. The semicolon in the comment line makes no part of its own. The
// procedure's inner semicolons, its nested begin/end and its case...end stay in one part. The
// quoted ';' in the insert stays. Each part loses its final semicolon.
TEST(SplitScript, KeepsProcedureBodiesWhole) {
  const auto parts = sql::splitScript(QStringLiteral(
      "create table a (x integer);\n"
      "-- a comment; with a semicolon\n"
      "create procedure p returns (i integer) as\n"
      "begin\n  i = 1;\n  if (i = 1) then\n  begin\n    i = case when i = 1 then 2 else 3 end;\n  end\n  suspend;\nend;\n"
      "insert into a values (';');\n"));
  ASSERT_EQ(parts.size(), 3);
  EXPECT_TRUE(parts[1].contains(QLatin1String("create procedure p")));
  EXPECT_TRUE(parts[1].endsWith(QLatin1String("end")));
  EXPECT_EQ(parts[2], QStringLiteral("insert into a values (';')"));
}

// After set term ^ the caret ends statements and the procedure's inner semicolon does not. set
// term ; ^ switches back. The set term lines themselves give no parts.
TEST(SplitScript, UnderstandsSetTerm) {
  const auto parts = sql::splitScript(QStringLiteral(
      "set term ^ ;\ncreate procedure p as begin exit; end^\nset term ; ^\ncreate table b (y integer);"));
  ASSERT_EQ(parts.size(), 2);
  EXPECT_EQ(parts[0], QStringLiteral("create procedure p as begin exit; end"));
  EXPECT_EQ(parts[1], QStringLiteral("create table b (y integer)"));
}

TEST(Identifier, RefusesAnythingButAPlainName) {
  // Only the surrounding spaces are trimmed. An empty name, a leading digit, inner spaces,
  // punctuation, quotes and non-ASCII letters all throw, although parseParameters accepts :żółw.
  EXPECT_EQ(sql::identifier(QStringLiteral(" GEN_1 ")), QStringLiteral("GEN_1"));
  for (const char* bad : {"", "1abc", "a b", "a;drop table x", "a'", "żółw"})
    EXPECT_THROW(sql::identifier(QString::fromUtf8(bad)), DbError) << bad;
}

}  // namespace
