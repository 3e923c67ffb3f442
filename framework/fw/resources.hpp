// Objects that pages refer to by number (images, menus): the application keeps them in one
// table until a page closes them ("plugin:resources|close") or the application ends.
#pragma once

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

    // Keeps the resource under a new id (ids start at 1 and are never given twice).
    // Thread-safe.
    template <class T>
    Id add(std::shared_ptr<T> resource) {
        std::lock_guard lock(mu_);
        Id id = next_++;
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
    std::size_t size() const {
        std::lock_guard lock(mu_);
        return entries_.size();
    }

private:
    struct Entry {
        std::type_index type;
        std::shared_ptr<void> value;
    };
    mutable std::mutex mu_;
    std::map<Id, Entry> entries_;
    Id next_ = 1;
};

}  // namespace fw
