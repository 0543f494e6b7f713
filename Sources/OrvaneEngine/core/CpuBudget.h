#pragma once

#include <QString>

// How much of the machine the engine may use, and every thread count derived from it, in one place.
// The CPUs available are those of the process's affinity mask (taskset, cpusets), further limited by a
// cgroup CPU quota (a container's cpu.max or cpu.cfs_quota_us, rounded up to whole CPUs); never fewer
// than one. Counting the machine's cores instead would run a pool of threads per core on a two-CPU
// container, where they only take turns. Read once, on first use; thread-safe.
class CpuBudget
{
public:
    // CPUs this process may run on at once.
    static int cpus();

    // Decoder threads of a clip's picture decoder (frames or slices in parallel).
    static int decoderThreads();
    // Threads the scaler splits one picture's colour conversion across.
    static int scalerThreads();
    // Threads of the ProRes encoder of a MOV output.
    static int encoderThreads();
    // Workers of a conversion's pipeline (fitting, converting and, where the output allows, writing).
    static int pipelineWorkers();
    // Readers of a source whose frames are separate reads (TGA sequences, SWS/EIF clips).
    static int separateFrameReaders();
    // The protocol's pools: "validate"/"estimate"/"probe", and "scan"/"sequences_in".
    static int quickPoolThreads();
    static int generalPoolThreads();

    // Whole CPUs granted by a cgroup v2 "cpu.max" text ("max 100000", "150000 100000"); 0 without a
    // limit or for text that is not a quota.
    static int cpusOfCpuMax(const QString &text);
    // The same for cgroup v1's cpu.cfs_quota_us and cpu.cfs_period_us values (quota -1: no limit).
    static int cpusOfCfsQuota(long long quota, long long period);
};
