// Loading Enchant with dlopen and resolving its entry points.
#include "spell/enchant_library.h"

#include <dlfcn.h>

#include <map>
#include <memory>
#include <mutex>

namespace orvek::spell {
namespace {

template <class F>
bool resolve(void* handle, const char* name, F& target) {
    target = reinterpret_cast<F>(::dlsym(handle, name));
    return target != nullptr;
}

Result<EnchantLibrary> load(const std::string& soname) {
    EnchantLibrary library;
    library.handle = ::dlopen(soname.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library.handle)
        return failure("Rechtschreibprüfung nicht verfügbar: die Bibliothek Enchant (" + soname +
                       ") fehlt.");
    EnchantLibrary& l = library;
    bool complete = resolve(l.handle, "enchant_broker_init", l.broker_init) &&
                    resolve(l.handle, "enchant_broker_free", l.broker_free) &&
                    resolve(l.handle, "enchant_broker_describe", l.broker_describe) &&
                    resolve(l.handle, "enchant_broker_list_dicts", l.broker_list_dicts) &&
                    resolve(l.handle, "enchant_broker_request_dict", l.broker_request_dict) &&
                    resolve(l.handle, "enchant_broker_free_dict", l.broker_free_dict) &&
                    resolve(l.handle, "enchant_broker_get_error", l.broker_get_error) &&
                    resolve(l.handle, "enchant_dict_check", l.dict_check) &&
                    resolve(l.handle, "enchant_dict_suggest", l.dict_suggest) &&
                    resolve(l.handle, "enchant_dict_free_string_list", l.dict_free_string_list) &&
                    resolve(l.handle, "enchant_dict_add", l.dict_add) &&
                    resolve(l.handle, "enchant_dict_add_to_session", l.dict_add_to_session) &&
                    resolve(l.handle, "enchant_dict_is_added", l.dict_is_added);
    if (!complete) {
        ::dlclose(library.handle);
        return failure("Rechtschreibprüfung nicht verfügbar: " + soname + " ist keine passende Enchant-2-Bibliothek.");
    }
    return library;
}

}  // namespace

Result<const EnchantLibrary*> load_enchant(const std::string& soname) {
    // Loaded libraries stay for the process: dictionaries opened from one may be in use on
    // any thread until exit, and a speller held by a static object frees its
    // dictionaries through them when that object is destroyed at exit, which may be after
    // a static map here would be (statics are destroyed in the reverse order of their
    // construction). So the table is never destroyed.
    static std::mutex mutex;
    static auto* loaded = new std::map<std::string, std::unique_ptr<EnchantLibrary>>;
    std::lock_guard lock(mutex);
    if (auto found = loaded->find(soname); found != loaded->end()) return found->second.get();
    Result<EnchantLibrary> library = load(soname);
    if (!library) return failure(library.error());
    auto& slot = (*loaded)[soname];
    slot = std::make_unique<EnchantLibrary>(*library);
    return slot.get();
}

}  // namespace orvek::spell
