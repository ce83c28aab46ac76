// The camera's commands: one name for each number the component sends.
#pragma once

#include "platform/platform.h"

namespace tesselo::protocol {

constexpr WORD kCommandProductInformation = 1;
constexpr WORD kCommandStatus = 3;
constexpr WORD kCommandIdentification = 5;
constexpr WORD kCommandCapability = 16;
// Header-only it lists the features; with a feature code it reads that feature's value.
constexpr WORD kCommandFeatureValues = 17;
constexpr WORD kCommandSetFeatureValue = 18;
constexpr WORD kCommandGetDefault = 19;
constexpr WORD kCommandSetDefault = 20;
constexpr WORD kCommandRestoreDefault = 21;
constexpr WORD kCommandGetPower = 25;
constexpr WORD kCommandSetPower = 26;
constexpr WORD kCommandGetS1Mode = 29;
constexpr WORD kCommandSetS1Mode = 30;
constexpr WORD kCommandStartCapture = 48;
constexpr WORD kCommandStopCapture = 49;
// With selector 1 every file of the camera; with selector 0 and a name, that file's entry.
constexpr WORD kCommandFileEntries = 64;
constexpr WORD kCommandNewFiles = 65;
constexpr WORD kCommandGetData = 66;
constexpr WORD kCommandEraseFile = 67;
constexpr WORD kCommandSecondStatus = 68;
constexpr WORD kCommandCreateDirectory = 69;
constexpr WORD kCommandCreateGroup = 70;
constexpr WORD kCommandSetData = 71;
constexpr WORD kCommandGetTag = 72;
constexpr WORD kCommandSetTag = 73;
constexpr WORD kCommandFolderList = 74;
constexpr WORD kCommandEraseFolderAgain = 80;
constexpr WORD kCommandFolders = 81;
constexpr WORD kCommandEraseFolder = 82;
constexpr WORD kCommandGetClock = 112;
constexpr WORD kCommandSetClock = 113;
constexpr WORD kCommandErrorReport = 120;
constexpr WORD kCommandReadMemory = 128;
constexpr WORD kCommandWriteMemory = 129;
constexpr WORD kCommandSystemFiles = 176;
constexpr WORD kCommandRunApp = 177;
constexpr WORD kCommandScriptName = 182;

}  // namespace tesselo::protocol
