#pragma once

#include <Python.h>

#include <array>
#include <cstddef>
#include <string>
#include <utility>

namespace mivora::module {

// Binds positional and keyword arguments to `names` (every parameter by
// position or keyword; the first `required` must be given). Unbound values
// stay nullptr. False with TypeError set on an unknown keyword, a missing or
// a repeated argument.
template <std::size_t N>
bool parse_arguments(PyObject* args, PyObject* kwargs, const char* function,
                     const std::array<const char*, N>& names, std::size_t required,
                     std::array<PyObject*, N>& values) {
    std::string format;
    for (std::size_t i = 0; i < N; ++i) {
        if (i == required) format += '|';
        format += 'O';
    }
    format += ':';
    format += function;
    std::array<char*, N + 1> keywords{};
    for (std::size_t i = 0; i < N; ++i) keywords[i] = const_cast<char*>(names[i]);
    values.fill(nullptr);
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
        return PyArg_ParseTupleAndKeywords(args, kwargs, format.c_str(), keywords.data(),
                                           &values[I]...) != 0;
    }(std::make_index_sequence<N>{});
}

// Treats an absent optional argument and None alike.
inline bool is_absent(PyObject* value) { return value == nullptr || value == Py_None; }

}  // namespace mivora::module
