/*
 * Counts the CPUs this process may use: the smaller of its affinity mask's count and the tightest
 * cgroup CPU quota (v1 or v2) on its path. The count is worked out once and kept; each per-purpose
 * thread count caps or clamps it.
 */
#include "CpuBudget.h"

#include <QFile>
#include <QStringList>

#include <sched.h>

#include <algorithm>
#include <thread>

namespace {

QString readSmall(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // A file that cannot be opened gives an empty string, which callers parse as no limit.
    return QString::fromLatin1(file.read(4096)).trimmed();
}

int affinityCpus()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    // hardware_concurrency may report 0, so the fallback is at least 1.
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0)
            return count;
    }
    return int(std::max(1u, std::thread::hardware_concurrency()));
}

// The tightest quota on the way from the process's cgroup up to the root (a parent's limit holds
// for every group below it). 0 when nothing limits the CPU time.
int quotaCpus()
{
    const QStringList lines = readSmall(QStringLiteral("/proc/self/cgroup")).split(u'\n');
    int best = 0;
    // Keeps the smallest positive count; 0 means no limit and is ignored.
    auto take = [&](int cpus) {
        if (cpus > 0 && (best == 0 || cpus < best))
            best = cpus;
    };
    for (const QString &line : lines) {
        // "<id>:<controllers>:<path>"; v2 has id 0 and no controllers.
        const int first = line.indexOf(u':');
        const int second = line.indexOf(u':', first + 1);
        if (first < 0 || second < 0)
            continue;
        const QStringList controllers = line.mid(first + 1, second - first - 1).split(u',');
        QString path = line.mid(second + 1);
        // v1 lines that do not list the cpu controller are skipped.
        const bool v2 = line.left(first) == QLatin1String("0") && controllers.join(QString()).isEmpty();
        if (!v2 && !controllers.contains(QLatin1String("cpu")))
            continue;
        // Walks up the path. Example: "/a/b" reads the files under "/a/b", then "/a", then "" (the
        // cgroup root), and stops.
        for (;;) {
            if (v2) {
                take(
                    CpuBudget::cpusOfCpuMax(readSmall(QStringLiteral("/sys/fs/cgroup%1/cpu.max").arg(path))));
            } else {
                // v1 uses the first of the two mounts where both files read as numbers.
                for (const char *mount : {"/sys/fs/cgroup/cpu", "/sys/fs/cgroup/cpu,cpuacct"}) {
                    const QString dir = QLatin1String(mount) + path;
                    bool quotaOk = false, periodOk = false;
                    const long long quota
                        = readSmall(dir + QLatin1String("/cpu.cfs_quota_us")).toLongLong(&quotaOk);
                    const long long period
                        = readSmall(dir + QLatin1String("/cpu.cfs_period_us")).toLongLong(&periodOk);
                    if (quotaOk && periodOk) {
                        take(CpuBudget::cpusOfCfsQuota(quota, period));
                        break;
                    }
                }
            }
            if (path.isEmpty() || path == QLatin1String("/"))
                break;
            // With no slash left, max with 0 gives an empty path, which ends the walk next round.
            path = path.left(std::max(0, int(path.lastIndexOf(u'/'))));
        }
    }
    return best;
}

} // namespace

int CpuBudget::cpusOfCpuMax(const QString &text)
{
    // Example: "150000 100000" gives 2 CPUs. "max 100000" fails to parse its quota and gives 0.
    const QStringList parts = text.simplified().split(u' ');
    if (parts.size() != 2)
        return 0;
    bool quotaOk = false, periodOk = false;
    const long long quota = parts[0].toLongLong(&quotaOk);
    const long long period = parts[1].toLongLong(&periodOk);
    if (!quotaOk || !periodOk)
        return 0; // "max": no limit
    return cpusOfCfsQuota(quota, period);
}

int CpuBudget::cpusOfCfsQuota(long long quota, long long period)
{
    if (quota <= 0 || period <= 0)
        return 0;
    // Rounds up, so 150000 / 100000 gives 2 rather than 1; capped at 4096.
    return int(std::min<long long>((quota + period - 1) / period, 4096));
}

int CpuBudget::cpus()
{
    // Worked out once, on the first call; C++ makes this static initialisation thread-safe.
    static const int count = [] {
        const int affinity = affinityCpus();
        const int quota = quotaCpus();
        // A quota can only lower the affinity count, never raise it.
        return std::max(1, quota > 0 ? std::min(affinity, quota) : affinity);
    }();
    return count;
}

int CpuBudget::decoderThreads()
{
    return std::min(cpus(), 16);
}

int CpuBudget::scalerThreads()
{
    return std::min(cpus(), 16);
}

int CpuBudget::encoderThreads()
{
    return std::min(cpus(), 16);
}

int CpuBudget::pipelineWorkers()
{
    return std::clamp(cpus(), 1, 32);
}

int CpuBudget::separateFrameReaders()
{
    // Half the CPUs, from 1 to 4: 2 CPUs give 1, and 12 give 4.
    return std::clamp(cpus() / 2, 1, 4);
}

int CpuBudget::quickPoolThreads()
{
    return 2;
}

int CpuBudget::generalPoolThreads()
{
    // Always 2 or 3 threads, even on one CPU.
    return std::clamp(cpus(), 2, 3);
}
