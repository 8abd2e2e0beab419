#include "platform/win32/win32_logon_tasks.h"

#include <windows.h>

#include <oleauto.h>
#include <taskschd.h>

#include "autostart/logon_task.h"
#include "platform/win32/win32_logon_trigger.h"

#include "platform/win32/win32_system_text.h"
#include "platform/win32/win32_ui_text.h"

namespace tar {
namespace {

// Releases a COM interface at the end of a scope.
template <typename T> struct ComRef {
    T* p = nullptr;
    ComRef() = default;
    ComRef(const ComRef&) = delete;
    ComRef& operator=(const ComRef&) = delete;
    ~ComRef() {
        if (p != nullptr) {
            p->Release();
        }
    }
    T** out() { return &p; }
    T* operator->() const { return p; }
};

struct ComApartment {
    HRESULT result = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    ~ComApartment() {
        if (SUCCEEDED(result)) {
            CoUninitialize();
        }
    }
    // A thread that already is in a single-threaded apartment keeps it.
    bool usable() const { return SUCCEEDED(result) || result == RPC_E_CHANGED_MODE; }
};

// A BSTR for the length of a call.
struct Bstr {
    BSTR value;
    explicit Bstr(const std::string& text) : value(SysAllocString(ui::widen(text).c_str())) {}
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    ~Bstr() { SysFreeString(value); }
};

// A BSTR the callee returned.
struct OutBstr {
    BSTR value = nullptr;
    OutBstr() = default;
    OutBstr(const OutBstr&) = delete;
    OutBstr& operator=(const OutBstr&) = delete;
    ~OutBstr() { SysFreeString(value); }
    std::string text() const { return value == nullptr ? std::string{} : ui::narrow(value); }
};

SchedulerOutcome failed(HRESULT result) {
    return {false, static_cast<std::uint32_t>(result), systemMessage(result)};
}

bool notFound(HRESULT result) {
    return result == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) ||
           result == HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
}

// Connects to the local scheduler and opens its root folder.
HRESULT openRootFolder(ComRef<ITaskService>& service, ComRef<ITaskFolder>& folder) {
    HRESULT result = CoCreateInstance(CLSID_TaskScheduler, nullptr, CLSCTX_INPROC_SERVER,
                                      IID_ITaskService, reinterpret_cast<void**>(service.out()));
    if (FAILED(result)) {
        return result;
    }
    VARIANT none;
    VariantInit(&none);
    result = service->Connect(none, none, none, none);
    if (FAILED(result)) {
        return result;
    }
    Bstr root("\\");
    return service->GetFolder(root.value, folder.out());
}

// The program of the definition's first action; empty when it has no program action.
std::string firstProgramOf(ITaskDefinition* definition) {
    ComRef<IActionCollection> actions;
    LONG count = 0;
    if (FAILED(definition->get_Actions(actions.out())) || FAILED(actions->get_Count(&count)) ||
        count < 1) {
        return {};
    }
    ComRef<IAction> action;
    ComRef<IExecAction> exec;
    if (FAILED(actions->get_Item(1, action.out())) ||
        FAILED(action->QueryInterface(IID_IExecAction, reinterpret_cast<void**>(exec.out())))) {
        return {};
    }
    OutBstr path;
    if (FAILED(exec->get_Path(&path.value))) {
        return {};
    }
    return path.text();
}

std::string firstProgramOf(IRegisteredTask* task) {
    ComRef<ITaskDefinition> definition;
    if (FAILED(task->get_Definition(definition.out()))) {
        return {};
    }
    return firstProgramOf(definition.p);
}

TASK_INSTANCES_POLICY instancesPolicy(TaskInstances instances) {
    switch (instances) {
    case TaskInstances::Parallel:
        return TASK_INSTANCES_PARALLEL;
    case TaskInstances::Queue:
        return TASK_INSTANCES_QUEUE;
    case TaskInstances::StopExisting:
        return TASK_INSTANCES_STOP_EXISTING;
    case TaskInstances::IgnoreNew:
        break;
    }
    return TASK_INSTANCES_IGNORE_NEW;
}

// Fills a new definition from `task`; the first failing step's result.
HRESULT describe(ITaskDefinition* definition, const LogonTaskDefinition& task) {
    Bstr description(task.description);
    Bstr user(task.userId);
    Bstr program(quotedProgramPath(task.programPath));
    Bstr folder(task.workingFolder);
    Bstr timeLimit(task.executionTimeLimit);

    ComRef<IRegistrationInfo> info;
    HRESULT result = definition->get_RegistrationInfo(info.out());
    if (SUCCEEDED(result)) {
        result = info->put_Description(description.value);
    }
    if (FAILED(result)) {
        return result;
    }

    ComRef<IPrincipal> principal;
    result = definition->get_Principal(principal.out());
    if (SUCCEEDED(result)) {
        result = principal->put_UserId(user.value);
    }
    if (SUCCEEDED(result)) {
        result = principal->put_LogonType(TASK_LOGON_INTERACTIVE_TOKEN);
    }
    if (SUCCEEDED(result)) {
        result = principal->put_RunLevel(task.highestPrivileges ? TASK_RUNLEVEL_HIGHEST
                                                                : TASK_RUNLEVEL_LUA);
    }
    if (FAILED(result)) {
        return result;
    }

    ComRef<ITaskSettings> settings;
    result = definition->get_Settings(settings.out());
    if (SUCCEEDED(result)) {
        result = settings->put_ExecutionTimeLimit(timeLimit.value);
    }
    if (SUCCEEDED(result)) {
        result = settings->put_DisallowStartIfOnBatteries(
            task.disallowStartIfOnBatteries ? VARIANT_TRUE : VARIANT_FALSE);
    }
    if (SUCCEEDED(result)) {
        result = settings->put_StopIfGoingOnBatteries(task.stopIfGoingOnBatteries ? VARIANT_TRUE
                                                                                  : VARIANT_FALSE);
    }
    if (SUCCEEDED(result)) {
        result = settings->put_MultipleInstances(instancesPolicy(task.instances));
    }
    if (SUCCEEDED(result)) {
        result = settings->put_Priority(task.priority);
    }
    if (FAILED(result)) {
        return result;
    }

    ComRef<ITriggerCollection> triggers;
    ComRef<ITrigger> trigger;
    ComRef<ILogonTrigger> logon;
    result = definition->get_Triggers(triggers.out());
    if (SUCCEEDED(result)) {
        result = triggers->Create(TASK_TRIGGER_LOGON, trigger.out());
    }
    if (SUCCEEDED(result)) {
        result = trigger->QueryInterface(kIidLogonTrigger, reinterpret_cast<void**>(logon.out()));
    }
    if (SUCCEEDED(result)) {
        result = logon->put_UserId(user.value);
    }
    if (FAILED(result)) {
        return result;
    }

    ComRef<IActionCollection> actions;
    ComRef<IAction> action;
    ComRef<IExecAction> exec;
    result = definition->get_Actions(actions.out());
    if (SUCCEEDED(result)) {
        result = actions->Create(TASK_ACTION_EXEC, action.out());
    }
    if (SUCCEEDED(result)) {
        result = action->QueryInterface(IID_IExecAction, reinterpret_cast<void**>(exec.out()));
    }
    if (SUCCEEDED(result)) {
        result = exec->put_Path(program.value);
    }
    if (SUCCEEDED(result)) {
        result = exec->put_WorkingDirectory(folder.value);
    }
    return result;
}

} // namespace

SchedulerOutcome Win32LogonTasks::findTask(const std::string& name,
                                           std::optional<std::string>& programPath) {
    programPath.reset();
    ComApartment apartment;
    if (!apartment.usable()) {
        return failed(apartment.result);
    }
    ComRef<ITaskService> service;
    ComRef<ITaskFolder> folder;
    HRESULT result = openRootFolder(service, folder);
    if (FAILED(result)) {
        return failed(result);
    }
    Bstr taskName(name);
    ComRef<IRegisteredTask> task;
    result = folder->GetTask(taskName.value, task.out());
    if (notFound(result)) {
        return {};
    }
    if (FAILED(result)) {
        return failed(result);
    }
    programPath = firstProgramOf(task.p);
    return {};
}

SchedulerOutcome Win32LogonTasks::registerTask(const LogonTaskDefinition& task) {
    ComApartment apartment;
    if (!apartment.usable()) {
        return failed(apartment.result);
    }
    ComRef<ITaskService> service;
    ComRef<ITaskFolder> folder;
    HRESULT result = openRootFolder(service, folder);
    ComRef<ITaskDefinition> definition;
    if (SUCCEEDED(result)) {
        result = service->NewTask(0, definition.out());
    }
    if (SUCCEEDED(result)) {
        result = describe(definition.p, task);
    }
    if (FAILED(result)) {
        // Nothing reached the scheduler yet.
        return failed(result);
    }
    // One call creates or replaces the task whole: a failure leaves the scheduler as it was.
    Bstr name(task.name);
    VARIANT user;
    VariantInit(&user);
    user.vt = VT_BSTR;
    user.bstrVal = SysAllocString(ui::widen(task.userId).c_str());
    VARIANT none;
    VariantInit(&none);
    VARIANT noSddl;
    VariantInit(&noSddl);
    noSddl.vt = VT_BSTR;
    noSddl.bstrVal = SysAllocString(L"");
    ComRef<IRegisteredTask> registered;
    result =
        folder->RegisterTaskDefinition(name.value, definition.p, TASK_CREATE_OR_UPDATE, user, none,
                                       TASK_LOGON_INTERACTIVE_TOKEN, noSddl, registered.out());
    VariantClear(&user);
    VariantClear(&noSddl);
    if (FAILED(result)) {
        return failed(result);
    }
    return {};
}

SchedulerOutcome Win32LogonTasks::deleteTask(const std::string& name) {
    ComApartment apartment;
    if (!apartment.usable()) {
        return failed(apartment.result);
    }
    ComRef<ITaskService> service;
    ComRef<ITaskFolder> folder;
    HRESULT result = openRootFolder(service, folder);
    if (FAILED(result)) {
        return failed(result);
    }
    Bstr taskName(name);
    result = folder->DeleteTask(taskName.value, 0);
    if (FAILED(result) && !notFound(result)) {
        return failed(result);
    }
    return {};
}

SchedulerOutcome Win32LogonTasks::listTasks(const std::string& prefix,
                                            std::vector<ScheduledTask>& tasks) {
    tasks.clear();
    ComApartment apartment;
    if (!apartment.usable()) {
        return failed(apartment.result);
    }
    ComRef<ITaskService> service;
    ComRef<ITaskFolder> folder;
    HRESULT result = openRootFolder(service, folder);
    ComRef<IRegisteredTaskCollection> collection;
    if (SUCCEEDED(result)) {
        result = folder->GetTasks(TASK_ENUM_HIDDEN, collection.out());
    }
    LONG count = 0;
    if (SUCCEEDED(result)) {
        result = collection->get_Count(&count);
    }
    if (FAILED(result)) {
        return failed(result);
    }
    for (LONG i = 1; i <= count; ++i) {
        VARIANT index;
        VariantInit(&index);
        index.vt = VT_I4;
        index.lVal = i;
        ComRef<IRegisteredTask> task;
        OutBstr name;
        if (FAILED(collection->get_Item(index, task.out())) ||
            FAILED(task->get_Name(&name.value))) {
            continue;
        }
        const std::string text = name.text();
        if (text.compare(0, prefix.size(), prefix) == 0) {
            tasks.push_back({text, firstProgramOf(task.p)});
        }
    }
    return {};
}

} // namespace tar
