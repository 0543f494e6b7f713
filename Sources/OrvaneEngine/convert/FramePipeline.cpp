#include "FramePipeline.h"

#include "FrameDamage.h"
#include "FramePool.h"
#include "OutputWriter.h"
#include "PictureFitter.h"
#include "core/CpuBudget.h"
#include "core/PausePoint.h"
#include "media/FrameUndecodable.h"
#include "media/MediaSource.h"
#include "media/Opaque.h"

extern "C" {
#include <libavutil/frame.h>
}

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

namespace {

struct Task
{
    int64_t index = 0;
    PictureRef first;
    PictureRef second; // the second field's picture when weaving
    PictureRef output; // where the fitted picture goes; empty when `first` passes through unchanged
    std::shared_ptr<AVFrame> decoded; // the decoder's own picture, when the writer takes it (`first` is
                                      // then a token of the pool that bounds the frames in flight)
};

// A finished frame waiting for an in-order writer: its picture (or token), and what the writer
// prepared from it.
struct Finished
{
    PictureRef picture;
    PreparedPicture prepared;
};

std::shared_ptr<AVFrame> holdFrame(AVFrame *frame)
{
    return std::shared_ptr<AVFrame>(frame, [](AVFrame *f) { av_frame_free(&f); });
}

// State shared by the threads of one run. Every blocking wait wakes up on abort().
class Run
{
public:
    Run(int srcW, int srcH, int dstW, int dstH, int sourceDepth, int outputDepth, FrameDamage &damage)
        : sources(srcW, srcH, sourceDepth)
        , outputs(dstW, dstH, outputDepth)
        , damage(damage)
        , damaged(!damage.isEmpty())
    { }

    FramePool sources;
    FramePool outputs;

    void fail(std::exception_ptr error)
    {
        {
            std::lock_guard lock(mutex);
            if (!failure)
                failure = error;
        }
        abort();
    }
    void abort()
    {
        {
            std::lock_guard lock(mutex);
            aborted = true;
        }
        sources.close();
        outputs.close();
        changed.notify_all();
    }
    void noteDamage(const FrameUndecodable &error)
    {
        std::lock_guard lock(mutex);
        damage.add(error.frame(), error.text());
        damaged = true;
    }
    bool isAborted()
    {
        std::lock_guard lock(mutex);
        return aborted;
    }

    // Task queue from the reader to the workers.
    bool push(Task task, size_t limit)
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return aborted || tasks.size() < limit; });
        if (aborted)
            return false;
        tasks.push_back(std::move(task));
        changed.notify_all();
        return true;
    }
    bool pop(Task &task)
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return aborted || !tasks.empty() || readersDone == readers; });
        if (aborted || tasks.empty())
            return false;
        task = std::move(tasks.front());
        tasks.pop_front();
        changed.notify_all();
        return true;
    }
    void finishReading()
    {
        std::lock_guard lock(mutex);
        ++readersDone;
        changed.notify_all();
    }

    // Readers take their pictures strictly in frame order (whoever reads the frame), so the oldest
    // unfinished frame always holds its pictures and an in-order writer can never starve.
    bool waitTurn(int64_t index)
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return aborted || turn == index; });
        return !aborted;
    }
    void passTurn()
    {
        std::lock_guard lock(mutex);
        ++turn;
        changed.notify_all();
    }

    // Finished pictures waiting for an in-order writer.
    void deliver(int64_t index, Finished finished)
    {
        std::lock_guard lock(mutex);
        ready.emplace(index, std::move(finished));
        changed.notify_all();
    }
    Finished next(int64_t index)
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return aborted || ready.count(index); });
        if (aborted)
            return {};
        auto it = ready.find(index);
        Finished finished = std::move(it->second);
        ready.erase(it);
        return finished;
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Task> tasks;
    std::map<int64_t, Finished> ready;
    int readers = 1;
    int readersDone = 0;
    int64_t turn = 0;
    bool aborted = false;
    std::exception_ptr failure;
    FrameDamage &damage;
    // Set once a frame could not be made: from then on pictures are read to find the others, and
    // nothing is made or written.
    std::atomic<bool> damaged;
};

} // namespace

void FramePipeline::run(const std::vector<MediaSource *> &sources,
                        const FramePlan &plan,
                        const PictureSettings &settings,
                        OutputWriter &writer,
                        const std::atomic<bool> &cancelled,
                        FrameDamage &damage)
{
    const SourceInfo &info = sources.front()->info();
    const int workers = CpuBudget::pipelineWorkers();
    const int readers = int(sources.size());
    const int64_t frames = plan.outputFrames();
    auto makeFitter = [&] {
        return PictureFitter(info.width,
                             info.height,
                             settings.width,
                             settings.height,
                             settings.keyedBars,
                             settings.fieldwise,
                             settings.keyed,
                             settings.unscaled,
                             settings.pixelAspect);
    };
    const bool passThrough = makeFitter().passesThrough();
    // A writer that takes the decoder's own pictures gets them when they pass through unchanged (and
    // the source gives them upright); the source pool then holds tokens without pixels, which bound the
    // frames in flight all the same.
    const bool decoded = passThrough && writer.takesDecoded()
                         && std::all_of(sources.begin(), sources.end(), [](MediaSource *s) {
                                return s->decodes() && !s->turnsPictures();
                            });
    // Pictures in flight: one per worker plus each reader's current ones (the queue holds no more), as
    // many as the memory budget holds, and never more than the job has frames. One frame's pictures
    // (two sources when weaving) always fit: sources are at most maxPixels. A decoder's own picture and
    // the frame the writer prepares from it take up to 8 bytes a pixel each.
    const int64_t sourceBytes = int64_t(info.width) * info.height * (decoded ? 16 : 4);
    const int64_t frameBytes
        = sourceBytes + (passThrough ? 0 : int64_t(settings.width) * settings.height * 4);
    // A decoder's own pictures are large: only as many wait as keep the workers busy. Workers that
    // encode (an in-order writer) are the slow end and all need one; workers that convert and write
    // keep up with the decoder with about half of them busy.
    const bool ordered = !writer.acceptsAnyOrder();
    const int64_t wanted = decoded ? (ordered ? workers + 2 : workers / 2 + 2) : workers + 3 * readers;
    const int depth
        = int(std::clamp<int64_t>(std::min<int64_t>(wanted, FramePool::budgetBytes / frameBytes), 1, frames));
    const int sourceDepth = std::max(depth, plan.weaves() ? 2 : 1);
    Run run(decoded ? 0 : info.width,
            decoded ? 0 : info.height,
            settings.width,
            settings.height,
            sourceDepth,
            passThrough ? 0 : depth,
            damage);
    run.readers = readers;
    // Pictures are made in the order the writer stores: passed-through pictures by the reader (a clip's
    // converter makes that order directly), fitted ones by the worker in place. Pictures of an output
    // without a key are made opaque before anything else sees them.
    const PixelOrder order = writer.pixelOrder();
    const bool opaque = !settings.keyed;
    const int64_t sourceStride = int64_t(info.width) * 4;
    // Several readers share the frames in blocks, so each mostly reads on from where it was.
    constexpr int64_t block = 4;

    auto reader = [&](int number) {
        try {
            MediaSource &source = *sources[size_t(number)];
            int64_t lastIndex = -1;
            PictureRef last;
            std::shared_ptr<AVFrame> lastDecoded;
            // Frames to read once the pictures are taken: (index, picture).
            std::vector<std::pair<int64_t, PictureRef>> toRead;
            auto take = [&](int64_t index) -> PictureRef {
                if (index == lastIndex)
                    return last;
                // A picture this reader no longer needs goes back first: a small pool may have no other.
                last.reset();
                lastDecoded.reset();
                lastIndex = -1;
                PictureRef picture = run.sources.acquire();
                if (!picture)
                    return nullptr;
                toRead.emplace_back(index, picture);
                lastIndex = index;
                last = picture;
                return picture;
            };
            for (int64_t i = int64_t(number) * block; i < frames;
                 i += (i % block == block - 1) ? 1 + block * (readers - 1) : 1) {
                if (cancelled.load() || !run.waitTurn(i))
                    break;
                Task task;
                task.index = i;
                toRead.clear();
                task.first = take(plan.sourceFrame(i, 0));
                if (plan.weaves() && task.first)
                    task.second = take(plan.sourceFrame(i, 1));
                if (!passThrough && task.first) {
                    task.output = run.outputs.acquire();
                    if (task.output)
                        task.output->order = PixelOrder::rgba;
                }
                run.passTurn();
                if (!task.first || (plan.weaves() && !task.second) || (!passThrough && !task.output))
                    break;
                for (auto &[index, picture] : toRead) {
                    try {
                        if (decoded) {
                            lastDecoded = holdFrame(source.decodedFrame(index));
                            continue;
                        }
                        picture->order = passThrough ? order : PixelOrder::rgba;
                        if (picture->order == PixelOrder::rgba)
                            source.readFrame(index, picture->data(), sourceStride);
                        else
                            source.readFrameAs(index, picture->order, picture->data());
                    } catch (const FrameUndecodable &error) {
                        run.noteDamage(error);
                        continue;
                    }
                    if (run.damaged.load(std::memory_order_relaxed))
                        continue;
                    if ((settings.forceOpaque || opaque) && picture->order != PixelOrder::bgr)
                        makeOpaque(picture->data(), picture->width, picture->height, sourceStride);
                }
                toRead.clear();
                if (decoded)
                    task.decoded = lastDecoded;
                PausePoint::at("frame-read");
                if (!run.push(std::move(task), size_t(workers)))
                    break;
                if (readers > 1 && i % block == block - 1) { // this reader's next frame lies further on
                    last.reset();
                    lastDecoded.reset();
                    lastIndex = -1;
                }
            }
        } catch (...) {
            run.fail(std::current_exception());
        }
        run.finishReading();
    };

    auto worker = [&] {
        try {
            PictureFitter fitter = makeFitter();
            Task task;
            while (run.pop(task)) {
                if (cancelled.load())
                    break;
                if (run.damaged.load(std::memory_order_relaxed)) {
                    // The row is lost: its pictures are passed on unmade so an in-order writer's
                    // turn still comes, and nothing is written.
                    const int64_t index = task.index;
                    PictureRef token = std::move(task.first);
                    task = Task {};
                    if (ordered)
                        run.deliver(index, Finished {std::move(token), {}});
                    continue;
                }
                PictureRef result = task.first;
                if (task.output) {
                    if (task.second)
                        fitter.weave(task.first->data(),
                                     task.second->data(),
                                     task.first->stride(),
                                     settings.bottomFirst,
                                     task.output->data(),
                                     task.output->stride());
                    else
                        fitter.fit(task.first->data(),
                                   task.first->stride(),
                                   task.output->data(),
                                   task.output->stride());
                    if (opaque && order != PixelOrder::bgr)
                        makeOpaque(task.output->data(),
                                   task.output->width,
                                   task.output->height,
                                   task.output->stride());
                    reorderPixels(task.output->data(), task.output->width, task.output->height, order);
                    task.output->order = order;
                    result = task.output;
                }
                if (task.decoded && !ordered) {
                    const int64_t index = task.index;
                    const std::shared_ptr<AVFrame> frame = std::move(task.decoded);
                    task = Task {};
                    writer.writeDecoded(index, *frame);
                    continue;
                }
                PreparedPicture prepared;
                if (task.decoded)
                    prepared = writer.prepare(*task.decoded);
                else if (writer.prepares())
                    prepared = writer.prepare(*result);
                const int64_t index = task.index;
                task = Task {}; // source pictures go back to the reader as soon as possible
                if (ordered)
                    run.deliver(index, Finished {std::move(result), std::move(prepared)});
                else
                    writer.writeFrame(index, *result);
            }
        } catch (...) {
            run.fail(std::current_exception());
        }
    };

    auto inOrder = [&] {
        try {
            for (int64_t i = 0; i < frames; ++i) {
                Finished finished = run.next(i);
                if (!finished.picture)
                    return;
                if (run.damaged.load(std::memory_order_relaxed))
                    continue;
                if (finished.prepared)
                    writer.writePrepared(i, *finished.prepared);
                else
                    writer.writeFrame(i, *finished.picture);
            }
        } catch (...) {
            run.fail(std::current_exception());
        }
    };

    std::vector<std::thread> threads;
    for (int i = 0; i < readers; ++i)
        threads.emplace_back(reader, i);
    for (int i = 0; i < workers; ++i)
        threads.emplace_back(worker);
    std::thread writerThread;
    if (ordered)
        writerThread = std::thread(inOrder);

    // A cancel wakes every thread that waits for a picture, a task or its turn.
    std::atomic<bool> finished {false};
    std::thread watcher([&] {
        while (!finished.load()) {
            if (cancelled.load()) {
                run.abort();
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    for (std::thread &thread : threads)
        thread.join();
    if (writerThread.joinable())
        writerThread.join();
    finished = true;
    watcher.join();

    if (run.failure)
        std::rethrow_exception(run.failure);
    if (cancelled.load())
        throw ConversionCancelled();
}
