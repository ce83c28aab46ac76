// LUMENO.sys: the device \Device\LUMENO (\\.\LUMENO to applications) for the virtual camera.
// The I/O manager's side only: the requests go to CameraService, which applies the driver
// contract. See README.md for why C++ runs here at all.
// wdm.h defines two interlocked intrinsics that intrin.h has already defined in C++ (and
// then maps both names to the compiler's own): its copies are moved out of the way.
#include <intrin.h>
#define InterlockedBitTestAndSet DdkInterlockedBitTestAndSet
#define InterlockedBitTestAndReset DdkInterlockedBitTestAndReset
#include <ntddk.h>

#include "driver/win32/CameraService.h"

namespace {

constexpr wchar_t kDeviceName[] = L"\\Device\\LUMENO";
constexpr wchar_t kLinkName[] = L"\\DosDevices\\LUMENO";
constexpr wchar_t kParameters[] = L"\\Parameters";
constexpr wchar_t kClockValue[] = L"ClockSeconds";

// Requests may arrive on more than one thread of the I/O manager; the camera takes one at
// a time.
KMUTEX requestLock;

NTSTATUS Complete(PIRP irp, NTSTATUS status, ULONG_PTR information) {
    irp->IoStatus.Status = status;
    irp->IoStatus.Information = information;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

class Serialised {
  public:
    Serialised() { KeWaitForSingleObject(&requestLock, Executive, KernelMode, FALSE, nullptr); }
    ~Serialised() { KeReleaseMutex(&requestLock, FALSE); }
    Serialised(const Serialised&) = delete;
    Serialised& operator=(const Serialised&) = delete;
};

NTSTATUS NTAPI DispatchCreate(PDEVICE_OBJECT, PIRP irp) {
    Serialised lock;
    // The device is exclusive: a second handle is refused while the first stands.
    return Complete(irp, lumeno::service::Open() ? STATUS_SUCCESS : STATUS_SHARING_VIOLATION, 0);
}

NTSTATUS NTAPI DispatchClose(PDEVICE_OBJECT, PIRP irp) {
    Serialised lock;
    lumeno::service::Close();
    return Complete(irp, STATUS_SUCCESS, 0);
}

NTSTATUS NTAPI DispatchCleanup(PDEVICE_OBJECT, PIRP irp) {
    return Complete(irp, STATUS_SUCCESS, 0);
}

NTSTATUS NTAPI DispatchControl(PDEVICE_OBJECT, PIRP irp) {
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    const ULONG code = stack->Parameters.DeviceIoControl.IoControlCode;
    // Every request of the contract is METHOD_BUFFERED: one system buffer, input then output.
    if ((code & 3) != METHOD_BUFFERED) {
        return Complete(irp, STATUS_INVALID_DEVICE_REQUEST, 0);
    }
    Serialised lock;
    std::uint32_t returned = 0;
    const bool done = lumeno::service::Control(
        code, irp->AssociatedIrp.SystemBuffer, stack->Parameters.DeviceIoControl.InputBufferLength,
        stack->Parameters.DeviceIoControl.OutputBufferLength, &returned);
    return done ? Complete(irp, STATUS_SUCCESS, returned)
                : Complete(irp, STATUS_INVALID_DEVICE_REQUEST, 0);
}

// The service key's Parameters\ClockSeconds (a DWORD), or 0 when it is absent.
ULONG ReadClockParameter(PUNICODE_STRING registryPath) {
    constexpr USHORT kSuffixBytes = sizeof kParameters - sizeof(wchar_t);
    WCHAR path[512];
    if (std::size_t{registryPath->Length} + kSuffixBytes > sizeof path - sizeof(wchar_t)) {
        return 0;
    }
    RtlCopyMemory(path, registryPath->Buffer, registryPath->Length);
    RtlCopyMemory(reinterpret_cast<char*>(path) + registryPath->Length, kParameters, kSuffixBytes);
    UNICODE_STRING keyName;
    keyName.Buffer = path;
    keyName.Length = static_cast<USHORT>(registryPath->Length + kSuffixBytes);
    keyName.MaximumLength = sizeof path;
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &keyName, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE,
                               nullptr, nullptr);
    HANDLE key = nullptr;
    if (!NT_SUCCESS(ZwOpenKey(&key, KEY_READ, &attributes))) {
        return 0;
    }
    UNICODE_STRING valueName;
    RtlInitUnicodeString(&valueName, kClockValue);
    // The partial information's header, then the DWORD.
    ULONG storage[(sizeof(KEY_VALUE_PARTIAL_INFORMATION) + sizeof(ULONG)) / sizeof(ULONG) + 1];
    auto* value = reinterpret_cast<PKEY_VALUE_PARTIAL_INFORMATION>(storage);
    ULONG length = 0;
    ULONG seconds = 0;
    if (NT_SUCCESS(ZwQueryValueKey(key, &valueName, KeyValuePartialInformation, value,
                                   sizeof storage, &length)) &&
        value->Type == REG_DWORD && value->DataLength == sizeof(ULONG)) {
        RtlCopyMemory(&seconds, value->Data, sizeof seconds);
    }
    ZwClose(key);
    return seconds;
}

void NTAPI Unload(PDRIVER_OBJECT driver) {
    UNICODE_STRING link;
    RtlInitUnicodeString(&link, kLinkName);
    IoDeleteSymbolicLink(&link);
    if (driver->DeviceObject != nullptr) {
        IoDeleteDevice(driver->DeviceObject);
    }
    lumeno::service::Stop();
}

}  // namespace

// The C runtime's start-up code, which the driver is linked without, would resolve the
// runtime's references to data that other modules export and run the static constructors
// (the camera's tables, the C++ library's locale); the entry does both instead.
extern "C" void _pei386_runtime_relocator();
extern "C" void __main();
// The kernel's entry point of the driver, which no header of ours declares.
extern "C" NTSTATUS NTAPI DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath);

extern "C" NTSTATUS NTAPI DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath) {
    _pei386_runtime_relocator();
    __main();
    KeInitializeMutex(&requestLock, 0);
    if (!lumeno::service::Start(ReadClockParameter(registryPath))) {
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    UNICODE_STRING deviceName;
    RtlInitUnicodeString(&deviceName, kDeviceName);
    PDEVICE_OBJECT device = nullptr;
    NTSTATUS status =
        IoCreateDevice(driver, 0, &deviceName, FILE_DEVICE_UNKNOWN, 0, FALSE, &device);
    if (!NT_SUCCESS(status)) {
        lumeno::service::Stop();
        return status;
    }
    device->Flags |= DO_BUFFERED_IO;
    UNICODE_STRING link;
    RtlInitUnicodeString(&link, kLinkName);
    status = IoCreateSymbolicLink(&link, &deviceName);
    if (!NT_SUCCESS(status)) {
        IoDeleteDevice(device);
        lumeno::service::Stop();
        return status;
    }
    driver->MajorFunction[IRP_MJ_CREATE] = DispatchCreate;
    driver->MajorFunction[IRP_MJ_CLOSE] = DispatchClose;
    driver->MajorFunction[IRP_MJ_CLEANUP] = DispatchCleanup;
    driver->MajorFunction[IRP_MJ_DEVICE_CONTROL] = DispatchControl;
    driver->DriverUnload = Unload;
    device->Flags &= ~DO_DEVICE_INITIALIZING;
    return STATUS_SUCCESS;
}
