// An interface pointer that an object holds a reference on: replacing it takes a reference on
// the new one before letting go of the old one, so that replacing it with itself is safe.
#pragma once

namespace tesselo::platform {

template <class Interface>
void ReplaceHeld(Interface** held, Interface* given) {
    if (given != nullptr) {
        given->AddRef();
    }
    if (*held != nullptr) {
        (*held)->Release();
    }
    *held = given;
}

template <class Interface>
void ReleaseHeld(Interface** held) {
    ReplaceHeld<Interface>(held, nullptr);
}

}  // namespace tesselo::platform
