// The pool for Link's blocking calls.
#include "net/link/platform/blocking_pool.hpp"

#include <boost/asio/post.hpp>

#include <pthread.h>

#include <future>

namespace qm::link {

BlockingPool::BlockingPool()
{
    // A thread inherits its maker's name; this one is told apart from the Link IO thread that makes it
    // before the pool is in use.
    std::promise<void> named;
    boost::asio::post(pool_, [&named] {
        pthread_setname_np(pthread_self(), "Link blocking");
        named.set_value();
    });
    named.get_future().wait();
}

} // namespace qm::link
