#pragma once

#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

#include "cli/tui/canvas.hpp"
#include "cli/tui/screen.hpp"
#include "core/util/error.hpp"

namespace mivora::tui {

// How often the loading screen (and any polling screen) advances its spinner.
inline constexpr std::chrono::milliseconds kRedrawInterval{120};

// The loading screen: the title row, a box titled "Loading" holding
// "{spinner frame} {message}", and "Please wait..." at the bottom.
void draw_loading(Canvas& canvas, std::string_view title, std::string_view message,
                  std::size_t frame);

namespace detail {

// A one-result channel between the task's thread and the screen.
template <class T>
struct LoadingChannel {
    std::mutex mutex;
    std::condition_variable ready;
    std::optional<Result<T>> result;
    bool closed = false;

    void close(std::optional<Result<T>> value) {
        {
            std::lock_guard lock(mutex);
            result = std::move(value);
            closed = true;
        }
        ready.notify_all();
    }
};

}  // namespace detail

// Runs task on its own thread and shows the loading screen, redrawn every
// 120 ms with the next spinner frame, until the task's result arrives; the
// task never touches the terminal. A drawing error ends the wait (the task
// still finishes on its own, its result dropped).
template <class T>
Result<T> run_with_loading(TerminalScreen& screen, std::string_view title, std::string_view message,
                           std::function<Result<T>()> task) {
    auto channel = std::make_shared<detail::LoadingChannel<T>>();
    std::thread worker;
    try {
        worker = std::thread([channel, task = std::move(task)] {
            std::optional<Result<T>> result;
            try {
                result.emplace(task());
            } catch (...) {
                // Nothing may throw here; a task that does sends no result.
            }
            channel->close(std::move(result));
        });
    } catch (const std::system_error& error) {
        return fail(std::string("could not start the loading task: ") + error.what());
    }
    std::size_t frame = 0;
    while (true) {
        auto drawn = screen.draw(
            [&](Canvas& canvas) { draw_loading(canvas, title, message, frame); });
        if (!drawn) {
            worker.detach();
            return std::unexpected(drawn.error());
        }
        std::unique_lock lock(channel->mutex);
        if (channel->ready.wait_for(lock, kRedrawInterval, [&] { return channel->closed; })) break;
        ++frame;
    }
    worker.join();
    if (!channel->result) return fail("loading task ended unexpectedly");
    return std::move(*channel->result);
}

}  // namespace mivora::tui
