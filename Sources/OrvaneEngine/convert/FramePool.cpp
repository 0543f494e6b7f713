#include "FramePool.h"

#include <algorithm>

FramePool::FramePool(int width, int height, int count)
    : m_width(width)
    , m_height(height)
    , m_count(count)
{
    m_all.reserve(size_t(std::max(count, 0)));
}

PictureRef FramePool::acquire()
{
    const auto handOut
        = [this](Picture *picture) { return PictureRef(picture, [this](Picture *p) { giveBack(p); }); };
    {
        std::unique_lock lock(m_mutex);
        m_available.wait(lock, [&] { return m_closed || !m_free.empty() || m_made < m_count; });
        if (m_closed)
            return nullptr;
        if (!m_free.empty()) {
            Picture *picture = m_free.back();
            m_free.pop_back();
            return handOut(picture);
        }
        ++m_made;
    }
    // Made by the thread that wants it, between two frames (where a cancel is seen), and outside the
    // lock, so filling a large picture's memory holds up nobody else.
    auto made = std::make_unique<Picture>();
    made->width = m_width;
    made->height = m_height;
    made->bytes.resize(size_t(m_width) * size_t(m_height) * 4);
    Picture *picture = made.get();
    {
        std::lock_guard lock(m_mutex);
        m_all.push_back(std::move(made));
    }
    return handOut(picture);
}

void FramePool::giveBack(Picture *picture)
{
    {
        std::lock_guard lock(m_mutex);
        m_free.push_back(picture);
    }
    m_available.notify_one();
}

void FramePool::close()
{
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
    }
    m_available.notify_all();
}
