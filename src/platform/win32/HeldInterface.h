// An interface pointer that an object holds a reference on: replacing it takes a reference on
// the new one before letting go of the old one, so that replacing it with itself is safe. And
// the reference count of a COM object that deletes itself when its last reference goes.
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

// The count behind AddRef and Release of `Derived`, which is born with one reference and
// deleted with its last; `Derived` befriends this class when its destructor is private.
template <class Derived>
class SelfDeleting {
  protected:
    unsigned long AddReference() { return ++references_; }
    unsigned long ReleaseReference() {
        const unsigned long remaining = --references_;
        if (remaining == 0) {
            delete static_cast<Derived*>(this);
        }
        return remaining;
    }

  private:
    unsigned long references_ = 1;
};

}  // namespace tesselo::platform
