// main() for the test programs that need nothing before their tests:
// googletest's own prints a line of its own before every run.
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
