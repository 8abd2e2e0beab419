/*
 * Registers, finds, deletes and lists logon-triggered tasks in the Task Scheduler's root folder
 * through its COM interface. Each public method joins the multithreaded apartment for its own
 * length and connects through openRootFolder. Any failing HRESULT becomes a SchedulerOutcome
 * through failed, while success returns an empty {} outcome. registerTask builds a whole
 * definition in memory with describe before a single RegisterTaskDefinition call. findTask and
 * listTasks read the program of each task's first action back through firstProgramOf.
 */
#include "platform/win32/win32_logon_tasks.h"

#include <windows.h>

#include <oleauto.h>
#include <taskschd.h>

#include "autostart/logon_task.h"
#include "platform/win32/win32_com.h"
#include "platform/win32/win32_logon_trigger.h"

#include "platform/win32/win32_system_text.h"
#include "platform/win32/win32_ui_text.h"

namespace tar {
namespace {

// A BSTR the callee returned.
struct OutBstr {
    BSTR value = nullptr;
    OutBstr() = default;
    // The callee fills value through &value and the destructor frees it once, so copying is
    // deleted to keep a single owner.
    OutBstr(const OutBstr&) = delete;
    OutBstr& operator=(const OutBstr&) = delete;
    ~OutBstr() { SysFreeString(value); }
    // A null value reads as an empty string instead of being passed to narrow.
    std::string text() const { return value == nullptr ? std::string{} : ui::narrow(value); }
};

// The HRESULT's bits go unchanged into an unsigned code, next to the system's message text for it;
// the leading false marks the outcome as failed.
SchedulerOutcome failed(HRESULT result) {
    return {false, static_cast<std::uint32_t>(result), systemMessage(result)};
}

// A missing file and a missing path both mean the task is absent. findTask and deleteTask treat
// that as no error rather than a failure.
bool notFound(HRESULT result) {
    return result == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) ||
           result == HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
}

// Connects to the local scheduler and opens its root folder.
HRESULT openRootFolder(ComRef<ITaskService>& service, ComRef<ITaskFolder>& folder) {
    HRESULT result = CoCreateInstance(CLSID_TaskScheduler, nullptr, CLSCTX_INPROC_SERVER,
                                      IID_ITaskService, service.putVoid());
    if (FAILED(result)) {
        return result;
    }
    // VariantInit leaves VT_EMPTY, and the same empty value serves as server, user, domain and
    // password. That connects to the local machine as the calling user.
    VARIANT none;
    VariantInit(&none);
    result = service->Connect(none, none, none, none);
    if (FAILED(result)) {
        return result;
    }
    // The root folder, so every task named here lives at the top level.
    Bstr root(L"\\");
    return service->GetFolder(root.get(), folder.put());
}

// The program of the definition's first action; empty when it has no program action.
std::string firstProgramOf(ITaskDefinition* definition) {
    ComRef<IActionCollection> actions;
    LONG count = 0;
    // A definition with no actions yields an empty string, as does any failing call.
    if (FAILED(definition->get_Actions(actions.put())) || FAILED(actions->get_Count(&count)) ||
        count < 1) {
        return {};
    }
    ComRef<IAction> action;
    ComRef<IExecAction> exec;
    // The scheduler's collections are 1-based, so item 1 is the first action. An action that is
    // not an exec action fails QueryInterface and yields empty.
    if (FAILED(actions->get_Item(1, action.put())) ||
        FAILED(action->QueryInterface(IID_IExecAction, exec.putVoid()))) {
        return {};
    }
    OutBstr path;
    if (FAILED(exec->get_Path(&path.value))) {
        return {};
    }
    return path.text();
}

// Same as the definition overload, but it fetches the registered task's definition first; a
// failure there also reads as no program.
std::string firstProgramOf(IRegisteredTask* task) {
    ComRef<ITaskDefinition> definition;
    if (FAILED(task->get_Definition(definition.put()))) {
        return {};
    }
    return firstProgramOf(definition.get());
}

// Maps the program's enum onto the scheduler's policy. IgnoreNew, and any value outside the listed
// cases, falls through to TASK_INSTANCES_IGNORE_NEW.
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

// A new item of `type` in a definition's trigger or action collection, asked for the interface
// `iid` names.
template <class Item, class Collection, class Type, class Wanted>
HRESULT createItem(Collection* collection, Type type, REFIID iid, ComRef<Wanted>& wanted) {
    ComRef<Item> item;
    // Create hands back the generic base (ITrigger or IAction) of an item added to the collection;
    // the wanted interface is then queried from it.
    HRESULT result = collection->Create(type, item.put());
    if (SUCCEEDED(result)) {
        result = item->QueryInterface(iid, wanted.putVoid());
    }
    return result;
}

// Fills a new definition from `task`; the first failing step's result.
HRESULT describe(ITaskDefinition* definition, const LogonTaskDefinition& task) {
    // Every string is converted up front so it outlives all the put_ calls below. The program path
    // is quoted through quotedProgramPath first.
    Bstr description(ui::widen(task.description));
    Bstr user(ui::widen(task.userId));
    Bstr program(ui::widen(quotedProgramPath(task.programPath)));
    Bstr folder(ui::widen(task.workingFolder));
    Bstr timeLimit(ui::widen(task.executionTimeLimit));

    // Each block chains its calls so the first failure skips the rest, and that block then returns
    // the failing result.
    ComRef<IRegistrationInfo> info;
    HRESULT result = definition->get_RegistrationInfo(info.put());
    if (SUCCEEDED(result)) {
        result = info->put_Description(description.get());
    }
    if (FAILED(result)) {
        return result;
    }

    ComRef<IPrincipal> principal;
    result = definition->get_Principal(principal.put());
    if (SUCCEEDED(result)) {
        result = principal->put_UserId(user.get());
    }
    if (SUCCEEDED(result)) {
        // With an interactive token the task runs in the user's own logon session, and no password
        // is stored.
        result = principal->put_LogonType(TASK_LOGON_INTERACTIVE_TOKEN);
    }
    if (SUCCEEDED(result)) {
        // Highest runs the program elevated; LUA runs it with the limited token.
        result = principal->put_RunLevel(task.highestPrivileges ? TASK_RUNLEVEL_HIGHEST
                                                                : TASK_RUNLEVEL_LUA);
    }
    if (FAILED(result)) {
        return result;
    }

    ComRef<ITaskSettings> settings;
    result = definition->get_Settings(settings.put());
    if (SUCCEEDED(result)) {
        result = settings->put_ExecutionTimeLimit(timeLimit.get());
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
    ComRef<ILogonTrigger> logon;
    result = definition->get_Triggers(triggers.put());
    if (SUCCEEDED(result)) {
        // The trigger is tied to the same user, so only that user's logon starts the task.
        result = createItem<ITrigger>(triggers.get(), TASK_TRIGGER_LOGON, kIidLogonTrigger, logon);
    }
    if (SUCCEEDED(result)) {
        result = logon->put_UserId(user.get());
    }
    if (FAILED(result)) {
        return result;
    }

    ComRef<IActionCollection> actions;
    ComRef<IExecAction> exec;
    result = definition->get_Actions(actions.put());
    if (SUCCEEDED(result)) {
        // A single exec action runs the quoted program in the working folder.
        result = createItem<IAction>(actions.get(), TASK_ACTION_EXEC, IID_IExecAction, exec);
    }
    if (SUCCEEDED(result)) {
        result = exec->put_Path(program.get());
    }
    if (SUCCEEDED(result)) {
        result = exec->put_WorkingDirectory(folder.get());
    }
    return result;
}

} // namespace

// An absent task is still a success with programPath left empty, so callers tell "not registered"
// by the empty optional. A found task whose first action is not a program gets an empty string
// instead.
SchedulerOutcome Win32LogonTasks::findTask(const std::string& name,
                                           std::optional<std::string>& programPath) {
    programPath.reset();
    ComApartment apartment(COINIT_MULTITHREADED);
    // When the apartment cannot be joined on this thread, its own result is reported.
    if (!apartment.usable()) {
        return failed(apartment.result());
    }
    ComRef<ITaskService> service;
    ComRef<ITaskFolder> folder;
    HRESULT result = openRootFolder(service, folder);
    if (FAILED(result)) {
        return failed(result);
    }
    Bstr taskName(ui::widen(name));
    ComRef<IRegisteredTask> task;
    result = folder->GetTask(taskName.get(), task.put());
    if (notFound(result)) {
        return {};
    }
    if (FAILED(result)) {
        return failed(result);
    }
    programPath = firstProgramOf(task.get());
    return {};
}

// All building happens on a local definition, so a failure before RegisterTaskDefinition changes
// nothing.
SchedulerOutcome Win32LogonTasks::registerTask(const LogonTaskDefinition& task) {
    ComApartment apartment(COINIT_MULTITHREADED);
    if (!apartment.usable()) {
        return failed(apartment.result());
    }
    ComRef<ITaskService> service;
    ComRef<ITaskFolder> folder;
    HRESULT result = openRootFolder(service, folder);
    ComRef<ITaskDefinition> definition;
    if (SUCCEEDED(result)) {
        result = service->NewTask(0, definition.put());
    }
    if (SUCCEEDED(result)) {
        result = describe(definition.get(), task);
    }
    if (FAILED(result)) {
        // Nothing reached the scheduler yet.
        return failed(result);
    }
    // One call creates or replaces the task whole: a failure leaves the scheduler as it was.
    Bstr name(ui::widen(task.name));
    // The user is passed as a BSTR VARIANT, the password is empty, and the security descriptor is
    // an empty string, registered with an interactive token. Both BSTRs come from SysAllocString,
    // and VariantClear frees them right after the call whether it succeeds or fails.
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
    result = folder->RegisterTaskDefinition(name.get(), definition.get(), TASK_CREATE_OR_UPDATE,
                                            user, none, TASK_LOGON_INTERACTIVE_TOKEN, noSddl,
                                            registered.put());
    VariantClear(&user);
    VariantClear(&noSddl);
    if (FAILED(result)) {
        return failed(result);
    }
    return {};
}

// Deleting a task that is not there succeeds, so the call can be repeated.
SchedulerOutcome Win32LogonTasks::deleteTask(const std::string& name) {
    ComApartment apartment(COINIT_MULTITHREADED);
    if (!apartment.usable()) {
        return failed(apartment.result());
    }
    ComRef<ITaskService> service;
    ComRef<ITaskFolder> folder;
    HRESULT result = openRootFolder(service, folder);
    if (FAILED(result)) {
        return failed(result);
    }
    Bstr taskName(ui::widen(name));
    result = folder->DeleteTask(taskName.get(), 0);
    if (FAILED(result) && !notFound(result)) {
        return failed(result);
    }
    return {};
}

SchedulerOutcome Win32LogonTasks::listTasks(const std::string& prefix,
                                            std::vector<ScheduledTask>& tasks) {
    tasks.clear();
    ComApartment apartment(COINIT_MULTITHREADED);
    if (!apartment.usable()) {
        return failed(apartment.result());
    }
    ComRef<ITaskService> service;
    ComRef<ITaskFolder> folder;
    HRESULT result = openRootFolder(service, folder);
    ComRef<IRegisteredTaskCollection> collection;
    if (SUCCEEDED(result)) {
        // TASK_ENUM_HIDDEN includes hidden tasks in the enumeration.
        result = folder->GetTasks(TASK_ENUM_HIDDEN, collection.put());
    }
    LONG count = 0;
    if (SUCCEEDED(result)) {
        result = collection->get_Count(&count);
    }
    if (FAILED(result)) {
        return failed(result);
    }
    // The index is a 1-based VT_I4 running from 1 to count. An item whose lookup or name fails is
    // skipped rather than failing the whole listing.
    for (LONG i = 1; i <= count; ++i) {
        VARIANT index;
        VariantInit(&index);
        index.vt = VT_I4;
        index.lVal = i;
        ComRef<IRegisteredTask> task;
        OutBstr name;
        if (FAILED(collection->get_Item(index, task.put())) ||
            FAILED(task->get_Name(&name.value))) {
            continue;
        }
        const std::string text = name.text();
        // A starts-with test. An empty prefix matches every name. A name shorter than the prefix
        // compares only its own length, so it never matches.
        if (text.compare(0, prefix.size(), prefix) == 0) {
            tasks.push_back({text, firstProgramOf(task.get())});
        }
    }
    return {};
}

} // namespace tar
