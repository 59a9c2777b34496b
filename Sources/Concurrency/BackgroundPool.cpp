#include "Concurrency/BackgroundPool.hpp"

#include <algorithm>
#include <thread>

namespace tandrel {

BackgroundPool::BackgroundPool(std::size_t threadCount) : workers_(threadCount) {}

BackgroundPool& BackgroundPool::shared()
{
    static BackgroundPool pool(std::max<std::size_t>(2, std::thread::hardware_concurrency()));
    return pool;
}

}  // namespace tandrel
