#include <gtest/gtest.h>
#include "support/tool_run.h"
TEST(Smoke, Runs){ test_support::scratch_dir d; test_support::write_file(d/"f","a\r\n"); auto r=test_support::run_tool(d.path(),{"nocrs","f"}); EXPECT_EQ(r.exit_status,0); EXPECT_EQ(test_support::read_file(d/"f"),"a\n");}
