// The progress indicator's automation members and their DISPIDs, written once for the
// component's wrapper, the indicators the tools provide and the tests' fake. Plain
// preprocessor data: the Win32 indicator includes it beside the Windows headers.
//
// TESSELO_INDICATOR_MEMBERS(X) expands X(dispid, name) for each member.
#pragma once

#define TESSELO_INDICATOR_MEMBERS(X) \
    X(1, Show)                       \
    X(2, Hide)                       \
    X(3, SetRange)                   \
    X(4, SetPos)                     \
    X(5, SetStep)                    \
    X(6, StepIt)                     \
    X(7, SetText)                    \
    X(8, SetCancelFlag)

// Inside a class or namespace: `static constexpr DISPID kShow = 1;` and so on.
#define TESSELO_INDICATOR_DISPID_CONSTANT(dispid, name) static constexpr DISPID k##name = dispid;
#define TESSELO_INDICATOR_DISPIDS TESSELO_INDICATOR_MEMBERS(TESSELO_INDICATOR_DISPID_CONSTANT)
