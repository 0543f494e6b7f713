/*
 * Checks that CpuBudget turns cgroup v2 "cpu.max" text and cgroup v1 CFS quota and period pairs
 * into whole CPUs, rounding up and giving 0 for no limit or unreadable input, and that its live
 * counts stay within the CPUs the affinity mask allows.
 */
#include "core/CpuBudget.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <algorithm>

TEST(CpuBudget, ReadsCgroupQuotasAsWholeCpus)
{
    struct Case
    {
        const char *cpuMax;
        int cpus;
    };
    // A quota that is not a whole number of periods rounds up: "150000 100000" is 1.5 CPUs and
    // gives 2, "50000 100000" gives 1; "max", a quota of 0 or less, and a period of 0 all mean no
    // usable limit.
    const Case cases[] = {
        {"max 100000", 0},
        {"200000 100000", 2},
        {"150000 100000", 2},
        {"50000 100000", 1},
        {"100000 100000\n", 1},
        {"", 0},
        {"max", 0},
        {"0 100000", 0},
        {"-1 100000", 0},
        {"junk text", 0},
        {"100000 0", 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CpuBudget::cpusOfCpuMax(QString::fromLatin1(c.cpuMax)), c.cpus) << c.cpuMax;
    EXPECT_EQ(CpuBudget::cpusOfCfsQuota(-1, 100000), 0);
    EXPECT_EQ(CpuBudget::cpusOfCfsQuota(250000, 100000), 3);
    EXPECT_EQ(CpuBudget::cpusOfCfsQuota(100000, 100000), 1);
}

TEST(CpuBudget, CountsNoMoreCpusThanTheAffinityMaskAllows)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
    const int allowed = CPU_COUNT(&set);
    EXPECT_GE(CpuBudget::cpus(), 1);
    EXPECT_LE(CpuBudget::cpus(), allowed);
    // Compared with at least 1, so an affinity mask that counts zero CPUs still leaves room for
    // the one worker.
    EXPECT_LE(CpuBudget::pipelineWorkers(), std::max(1, allowed));
    EXPECT_LE(CpuBudget::decoderThreads(), allowed);
    EXPECT_GE(CpuBudget::separateFrameReaders(), 1);
}
