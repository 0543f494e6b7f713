#include "FramePool.h"

FramePool::FramePool(int width, int height, int count)
{
    for (int i = 0; i < count; ++i) {
        auto picture = std::make_unique<Picture>();
        picture->width = width;
        picture->height = height;
        picture->bytes.resize(size_t(width) * size_t(height) * 4);
        m_free.push_back(picture.get());
        m_all.push_back(std::move(picture));
    }
}

PictureRef FramePool::acquire()
{
    std::unique_lock lock(m_mutex);
    m_available.wait(lock, [&] { return m_closed || !m_free.empty(); });
    if (m_closed)
        return nullptr;
    Picture *picture = m_free.back();
    m_free.pop_back();
    return PictureRef(picture, [this](Picture *p) { giveBack(p); });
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
