/*
 * Implements HostObject's method calls and its capture of host exceptions. call looks a method up
 * on the host and calls it, and failure turns any pending Python exception into a core Error.
 * Ordinary exceptions go into a bounded list that cause_of searches. Others become the
 * interruption that makes later calls fail at once and that restore_interruption raises again. The
 * destructor takes the lock itself; everything else expects the caller to hold it.
 */
#include "module/host_object.hpp"

#include "module/convert.hpp"

namespace mivora::module {
namespace {

// An interrupted operation still unwinds through the core; this is the
// message its errors carry, never shown to anybody.
constexpr const char kInterrupted[] = "interrupted by the host";

// Host exceptions kept as possible causes; an operation that keeps failing
// over and over (a resource walk) needs no more than the recent ones.
constexpr std::size_t kMaxKeptExceptions = 16;

bool mentions(const Error& error, const std::string& message) {
    // The whole cause chain is searched, and a substring match is enough, so an error that wraps
    // the host message with more context still matches.
    for (const Error* at = &error; at != nullptr; at = at->cause()) {
        if (at->message().find(message) != std::string::npos) return true;
    }
    return false;
}

}  // namespace

PyRef tuple_of(std::initializer_list<PyObject*> items) {
    PyRef tuple = PyRef::steal(PyTuple_New(static_cast<Py_ssize_t>(items.size())));
    if (!tuple) return {};
    Py_ssize_t index = 0;
    for (PyObject* item : items) {
        // Returning drops the tuple together with the items already placed in it.
        if (item == nullptr) return {};
        // PyTuple_SetItem steals a reference, so the item is increfed first.
        Py_INCREF(item);
        PyTuple_SetItem(tuple.get(), index++, item);
    }
    return tuple;
}

HostObject::~HostObject() {
    // The owner may destroy this object without the lock, so the lock is taken here before any
    // reference is dropped.
    HeldGil held;
    host_ = PyRef();
    interruption_ = Raised();
    exceptions_.clear();
}

Result<PyRef> HostObject::call(const char* method, const PyRef& arguments,
                               const PyRef& keywords) const {
    // Once interrupted, no further host method is called.
    if (interrupted()) return fail(kInterrupted);
    if (!arguments) return failure();
    PyRef callable = PyRef::steal(PyObject_GetAttrString(host_.get(), method));
    if (!callable) return failure();
    PyRef result = PyRef::steal(PyObject_Call(callable.get(), arguments.get(), keywords.get()));
    if (!result) return failure();
    return result;
}

std::unexpected<Error> HostObject::failure() const {
    PyObject* type = nullptr;
    PyObject* value = nullptr;
    PyObject* traceback = nullptr;
    PyErr_Fetch(&type, &value, &traceback);
    if (type == nullptr) return fail("unknown error");
    // Normalizing makes value an exception instance, which the checks and the message below need.
    PyErr_NormalizeException(&type, &value, &traceback);
    Raised raised{PyRef::steal(type), PyRef::steal(value), PyRef::steal(traceback)};
    if (!PyErr_GivenExceptionMatches(raised.type.get(), PyExc_Exception)) {
        // Only the first interruption is kept; later ones are dropped.
        if (!interrupted()) interruption_ = std::move(raised);
        return fail(kInterrupted);
    }
    // The traceback is attached to the instance so it survives as __traceback__ when the exception
    // becomes a cause.
    if (raised.traceback) PyException_SetTraceback(raised.value.get(), raised.traceback.get());
    std::string message = exception_message(raised.value.get());
    // At 16 kept exceptions the oldest is dropped before the new one is added.
    if (exceptions_.size() == kMaxKeptExceptions) exceptions_.erase(exceptions_.begin());
    exceptions_.emplace_back(message, std::move(raised.value));
    return fail(std::move(message));
}

bool HostObject::restore_interruption() const {
    if (!interrupted()) return false;
    Raised raised = std::move(interruption_);
    PyErr_Restore(raised.type.release(), raised.value.release(), raised.traceback.release());
    return true;
}

PyObject* HostObject::cause_of(const Error& error) const {
    // The search runs newest first, so the most recent exception whose message matches wins.
    for (auto it = exceptions_.rbegin(); it != exceptions_.rend(); ++it) {
        if (mentions(error, it->first)) return it->second.get();
    }
    return nullptr;
}

}  // namespace mivora::module
