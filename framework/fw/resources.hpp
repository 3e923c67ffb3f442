// Objects that pages refer to by number (images, menus). Each webview has a table of its
// own: its page sees, uses and closes only what it made there. Ids are counted for the whole
// process, so an id names one resource at most anywhere, and another webview's id is one that
// this table does not know. The table keeps its resources until the page closes them
// ("plugin:resources|close") or its webview closes.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <typeindex>
#include <utility>

namespace fw {

class ResourceTable {
public:
    using Id = std::uint32_t;

    // Keeps the resource under a new id (ids start at 1 and are never given twice in the
    // process). Thread-safe.
    template <class T>
    Id add(std::shared_ptr<T> resource) {
        Id id = next_id().fetch_add(1);
        std::lock_guard lock(mu_);
        entries_.emplace(id, Entry{typeid(T), std::move(resource)});
        return id;
    }
    // The resource of that id if it is a T, else nullptr. Thread-safe.
    template <class T>
    std::shared_ptr<T> get(Id id) const {
        std::lock_guard lock(mu_);
        auto it = entries_.find(id);
        if (it == entries_.end() || it->second.type != typeid(T)) return nullptr;
        return std::static_pointer_cast<T>(it->second.value);
    }
    // Whether a resource of any kind has that id. Thread-safe.
    bool contains(Id id) const {
        std::lock_guard lock(mu_);
        return entries_.contains(id);
    }
    // Drops the resource; false when no resource has that id. Thread-safe.
    bool close(Id id) {
        std::shared_ptr<void> gone;  // released outside the lock
        std::lock_guard lock(mu_);
        auto it = entries_.find(id);
        if (it == entries_.end()) return false;
        gone = std::move(it->second.value);
        entries_.erase(it);
        return true;
    }
    // Drops every resource (a closing webview's). Thread-safe.
    void clear() {
        std::map<Id, Entry> gone;  // released outside the lock
        std::lock_guard lock(mu_);
        gone.swap(entries_);
    }
    std::size_t size() const {
        std::lock_guard lock(mu_);
        return entries_.size();
    }

private:
    struct Entry {
        std::type_index type;
        std::shared_ptr<void> value;
    };
    static std::atomic<Id>& next_id() {
        static std::atomic<Id> next{1};
        return next;
    }

    mutable std::mutex mu_;
    std::map<Id, Entry> entries_;
};

}  // namespace fw
