#include "queries.h"

#include <gtest/gtest.h>

namespace wallprobe {
namespace {

// Where no temporary file can be made, the queries run nothing and say so.
TEST(Queries, FailWithAMessageWhenNoTemporaryFileCanBeCreated) {
  const QueryResult now = GetNowTime("/nonexistent/wallprobe");
  EXPECT_FALSE(now.ok);
  EXPECT_EQ(now.failure, "Can't create temporary file in /nonexistent/wallprobe");

  const QueryResult sched = GetSchedTime("n1", "debug", 100, 1, 5, "/nonexistent/wallprobe");
  EXPECT_FALSE(sched.ok);
  EXPECT_EQ(sched.failure, "Can't create temporary file in /nonexistent/wallprobe");
}

}  // namespace
}  // namespace wallprobe
