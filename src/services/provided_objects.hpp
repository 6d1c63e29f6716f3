// The objects start-up and the features' UI sides provide by their type, for the window modules that find
// them.
#pragma once

#include <memory>
#include <type_traits>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>

namespace qm::services {

// What only some windows need of the program: whoever makes such an object at start-up provides it
// (`provide<T>`), and the module that needs it finds it (`find<T>`), so that no window adds a member to
// the context all of them are given. A copy finds the same objects. Thread-safe: no (UI thread only).
class ProvidedObjects
{
  public:
    // `object` is found as a T, and only as a T: `provide<Interface>(implementation)`, and a const T is
    // another type than T. A later call for the same T replaces the object; null removes it.
    template <class T> void provide(std::type_identity_t<std::shared_ptr<T>> object)
    {
        if (object) {
            objects_[key<T>()] = std::const_pointer_cast<std::remove_const_t<T>>(std::move(object));
        } else {
            objects_.erase(key<T>());
        }
    }

    // The object provided as a T; null when none was.
    template <class T> std::shared_ptr<T> find() const
    {
        auto it = objects_.find(key<T>());
        return it == objects_.end() ? nullptr : std::static_pointer_cast<T>(it->second);
    }

  private:
    // typeid drops a top-level const; that of a pointer to T keeps it.
    template <class T> static std::type_index key() { return std::type_index(typeid(T*)); }

    std::unordered_map<std::type_index, std::shared_ptr<void>> objects_;
};

} // namespace qm::services
