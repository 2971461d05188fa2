#pragma once

// The configuration stages' test tree with the database servers' log switches added, and a way back to
// that fresh state between the cases of one test.

#include "ConfigStageFixture.h"

class DbConfigTest : public ConfigStageTest
{
protected:
    void SetUp() override
    {
        ConfigStageTest::SetUp();
        set({{"postgresql_log", "0"}, {"mysql_log", "0"}, {"mongodb_log", "0"}});
    }

    // Restores the panel's state and sets up the fresh one again (the tree's files stay).
    void reset()
    {
        TearDown();
        SetUp();
    }
};
