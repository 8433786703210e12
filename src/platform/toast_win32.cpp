// Toasts through the Windows Runtime's ABI: ToastNotificationManager, an XmlDocument loaded
// with the toast's text, and an Activated handler for the click.
//
// The few runtime interfaces used are declared here by hand, methods in their table order up
// to the last one called; the build's SDK headers may not carry them. The runtime's functions
// are looked up in combase.dll at run time, so a system without them only loses toasts.
#include "platform/toast_win32.h"

#include <windows.h>

#include <inspectable.h>
#include <knownfolders.h>
#include <objbase.h>
#include <propidl.h>
#include <propsys.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <cstring>
#include <cwchar>
#include <deque>
#include <string>

#include "platform/toast_xml.h"

namespace {

// ---- the runtime interfaces ------------------------------------------------------------------

struct EventToken {
    // The runtime passes this by value, so its size and layout are part of the call contract and
    // must stay a single 64-bit integer.
    long long value;
};

// Has no methods because none are called: it only gives a type to the pointer that goes from
// QueryInterface to CreateToastNotification.
struct IXmlDocumentAbi : IInspectable {};

struct IXmlDocumentIOAbi : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE LoadXml(HSTRING xml) = 0;
};

struct IToastNotificationAbi;

// TypedEventHandler<ToastNotification, Object>
struct IToastActivatedHandlerAbi : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(IToastNotificationAbi* sender, IInspectable* args) = 0;
};

// Calls go by position in the method table. IInspectable takes the first six slots, the five
// methods before add_Activated take the next five, and add_Activated is therefore the twelfth.
// Removing or reordering an uncalled method here would make the call land on a different function.
struct IToastNotificationAbi : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE get_Content(IXmlDocumentAbi** value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_ExpirationTime(IInspectable* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ExpirationTime(IInspectable** value) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_Dismissed(IUnknown* handler, EventToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_Dismissed(EventToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_Activated(IToastActivatedHandlerAbi* handler,
                                                    EventToken* token) = 0;
};

struct IToastNotificationFactoryAbi : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE CreateToastNotification(IXmlDocumentAbi* content,
                                                              IToastNotificationAbi** value) = 0;
};

struct IToastNotifierAbi : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE Show(IToastNotificationAbi* notification) = 0;
};

// CreateToastNotifier is not called, but it has to stay: it keeps CreateToastNotifierWithId in its
// proper slot.
struct IToastNotificationManagerStaticsAbi : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE CreateToastNotifier(IToastNotifierAbi** result) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateToastNotifierWithId(HSTRING applicationId,
                                                                IToastNotifierAbi** result) = 0;
};

constexpr GUID kIidUnknown = {
    0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// A marker interface without methods of its own; ActivatedHandler answers to it with its ordinary
// pointer to declare that it may be called from any thread.
constexpr GUID kIidAgileObject = {
    0x94EA2B94, 0xE9CC, 0x49E0, {0xC0, 0xFF, 0xEE, 0x64, 0xCA, 0x8F, 0x5B, 0x90}};
constexpr GUID kIidManagerStatics = {
    0x50AC103F, 0xD235, 0x4598, {0xBB, 0xEF, 0x98, 0xFE, 0x4D, 0x1A, 0x3A, 0xD4}};
constexpr GUID kIidToastFactory = {
    0x04124B20, 0x82C6, 0x4229, {0xB1, 0x09, 0xFD, 0x9E, 0xD4, 0x66, 0x2B, 0x53}};
constexpr GUID kIidXmlDocument = {
    0xF7F3A506, 0x1E87, 0x42D6, {0xBC, 0xFB, 0xB8, 0xC8, 0x09, 0xFA, 0x54, 0x94}};
constexpr GUID kIidXmlDocumentIO = {
    0x6CD0E74E, 0xEE65, 0x4489, {0x9E, 0xBF, 0xCA, 0x43, 0xE8, 0x7B, 0xA6, 0x37}};
constexpr GUID kIidActivatedHandler = {
    0xAB54DE2D, 0x97D9, 0x5528, {0xB6, 0xAD, 0x10, 0x5A, 0xFE, 0x15, 0x65, 0x30}};
constexpr GUID kClsidShellLink = {
    0x00021401, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
constexpr GUID kIidShellLinkW = {
    0x000214F9, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
constexpr GUID kIidPersistFile = {
    0x0000010B, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
constexpr GUID kIidPropertyStore = {
    0x886D8EEB, 0x8CF2, 0x4446, {0x8D, 0x02, 0xCD, 0xBA, 0x1D, 0xBD, 0xCF, 0x99}};
// System.AppUserModel.ID
constexpr PROPERTYKEY kAppUserModelId = {
    {0x9F4C2855, 0x9F79, 0x4B39, {0xA8, 0xD0, 0xE1, 0xD4, 0x2D, 0xE1, 0xD5, 0xF3}}, 5};

// ---- the runtime's functions, looked up once ---------------------------------------------------

struct Runtime {
    using RoInitializeFn = HRESULT(WINAPI*)(int);
    using RoGetActivationFactoryFn = HRESULT(WINAPI*)(HSTRING, REFIID, void**);
    using RoActivateInstanceFn = HRESULT(WINAPI*)(HSTRING, IInspectable**);
    using WindowsCreateStringFn = HRESULT(WINAPI*)(const wchar_t*, UINT32, HSTRING*);
    using WindowsDeleteStringFn = HRESULT(WINAPI*)(HSTRING);

    RoInitializeFn roInitialize = nullptr;
    RoGetActivationFactoryFn getActivationFactory = nullptr;
    RoActivateInstanceFn activateInstance = nullptr;
    WindowsCreateStringFn createString = nullptr;
    WindowsDeleteStringFn deleteString = nullptr;

    // Fails when the library or any one of the five functions is missing, so code that runs after
    // a successful load can call them without null checks. The module is not freed here, because
    // the stored pointers lead into it.
    bool load() {
        HMODULE combase = LoadLibraryExW(L"combase.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (!combase) return false;
        roInitialize = lookUp<RoInitializeFn>(combase, "RoInitialize");
        getActivationFactory = lookUp<RoGetActivationFactoryFn>(combase, "RoGetActivationFactory");
        activateInstance = lookUp<RoActivateInstanceFn>(combase, "RoActivateInstance");
        createString = lookUp<WindowsCreateStringFn>(combase, "WindowsCreateString");
        deleteString = lookUp<WindowsDeleteStringFn>(combase, "WindowsDeleteString");
        return roInitialize && getActivationFactory && activateInstance && createString &&
               deleteString;
    }

    // Copies the address bit for bit instead of casting between unrelated function pointer types;
    // the assertion guarantees equal sizes. A name that is not found gives a null pointer, which
    // load() checks for.
    template <class F>
    static F lookUp(HMODULE module, const char* name) {
        FARPROC address = GetProcAddress(module, name);
        F f = nullptr;
        static_assert(sizeof f == sizeof address);
        std::memcpy(&f, &address, sizeof f);
        return f;
    }
};

Runtime g_runtime;
// Doubles as the "initialised" flag: corvaneToastInit leaves it set only when g_factory was
// obtained too. Both references are then kept for later toasts.
IToastNotifierAbi* g_notifier = nullptr;
IToastNotificationFactoryAbi* g_factory = nullptr;
// Toasts stay referenced for a while, so their Activated handler is still there when the user
// clicks one a little later.
std::deque<IToastNotificationAbi*> g_recent;
// The 33rd toast shown makes corvaneToastShow release the first one.
constexpr std::size_t kKeptToasts = 32;

// An HSTRING that deletes itself.
class RtString {
public:
    // The runtime represents an empty string as a null handle, so ok() is false for empty text as
    // well as for a failed creation.
    explicit RtString(const std::wstring& text) {
        if (FAILED(g_runtime.createString(text.c_str(), UINT32(text.size()), &_value)))
            _value = nullptr;
    }
    ~RtString() {
        if (_value) g_runtime.deleteString(_value);
    }
    // Not copyable, since two owners would delete the same handle.
    RtString(const RtString&) = delete;
    RtString& operator=(const RtString&) = delete;
    HSTRING get() const { return _value; }
    bool ok() const { return _value != nullptr; }

private:
    HSTRING _value = nullptr;
};

// Accepts null and leaves null behind, so the cleanup code can release every pointer no matter
// which step failed, and a second release does nothing.
template <class T>
void release(T*& p) {
    if (p) p->Release();
    p = nullptr;
}

// The click handler: agile, so the runtime may call it on any thread; the callback hands the
// click over to the UI thread itself.
class ActivatedHandler final : public IToastActivatedHandlerAbi {
public:
    ActivatedHandler(CorvaneToastClicked onClicked, unsigned long long context)
        : _onClicked(onClicked), _context(context) {}

    // A successful query hands out a new reference that the caller must release; an unsupported id
    // sets the output to null, as COM requires.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        if (IsEqualGUID(iid, kIidUnknown) || IsEqualGUID(iid, kIidActivatedHandler) ||
            IsEqualGUID(iid, kIidAgileObject)) {
            *out = static_cast<IToastActivatedHandlerAbi*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // The count is changed atomically because references may be taken and dropped on different
    // threads.
    ULONG STDMETHODCALLTYPE AddRef() override { return ULONG(InterlockedIncrement(&_refs)); }
    ULONG STDMETHODCALLTYPE Release() override {
        // The count is kept in a local because _refs no longer exists once the object has deleted
        // itself.
        const LONG left = InterlockedDecrement(&_refs);
        if (left == 0) delete this;
        return ULONG(left);
    }
    // Neither argument is needed: the context given at construction already tells the callback
    // which toast was clicked.
    HRESULT STDMETHODCALLTYPE Invoke(IToastNotificationAbi*, IInspectable*) override {
        if (_onClicked) _onClicked(_context);
        return S_OK;
    }

private:
    // Starts at one for the creator, which drops that reference after registering the handler.
    LONG _refs = 1;
    CorvaneToastClicked _onClicked;
    unsigned long long _context;
};

// A copy of `text` in memory the property variant owns (PropVariantClear frees it).
bool stringVariant(const wchar_t* text, PROPVARIANT* variant) {
    // The terminating zero is part of the copy: "abc" takes 4 characters, which is 8 bytes with
    // Windows' 2-byte wchar_t.
    const std::size_t bytes = (std::wcslen(text) + 1) * sizeof(wchar_t);
    auto* copy = static_cast<wchar_t*>(CoTaskMemAlloc(bytes));
    if (!copy) return false;
    std::memcpy(copy, text, bytes);
    // The variant is touched only after the allocation has succeeded, so on false the caller must
    // not clear it.
    PropVariantInit(variant);
    variant->vt = VT_LPWSTR;
    variant->pwszVal = copy;
    return true;
}

// The Start menu shortcut that makes the application id known to the notification system.
// An existing one is left as it is.
bool ensureShortcut(const wchar_t* appId, const wchar_t* shortcutName,
                    const wchar_t* executablePath) {
    PWSTR programs = nullptr;
    if (FAILED(SHGetKnownFolderPath(FOLDERID_Programs, 0, nullptr, &programs))) return false;
    std::wstring path = std::wstring(programs) + L"\\" + shortcutName + L".lnk";
    CoTaskMemFree(programs);
    // Only the name is checked. A shortcut that is already there counts as success even if it
    // points to another executable or carries another application id.
    if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) return true;

    IShellLinkW* link = nullptr;
    if (FAILED(CoCreateInstance(kClsidShellLink, nullptr, CLSCTX_INPROC_SERVER, kIidShellLinkW,
                                reinterpret_cast<void**>(&link)))) {
        return false;
    }
    bool ok = SUCCEEDED(link->SetPath(executablePath));
    std::wstring folder(executablePath);
    // The working folder is the executable's path up to its last separator: "C:\Apps\tool.exe"
    // gives "C:\Apps". A bare file name has no separator and leaves the working folder unset.
    const std::size_t slash = folder.find_last_of(L"\\/");
    if (ok && slash != std::wstring::npos) {
        folder.resize(slash);
        ok = SUCCEEDED(link->SetWorkingDirectory(folder.c_str()));
    }
    // The property store is another interface of the same link object, so the application id has
    // to be set and committed before Save writes the link to disk.
    IPropertyStore* store = nullptr;
    if (ok)
        ok = SUCCEEDED(link->QueryInterface(kIidPropertyStore, reinterpret_cast<void**>(&store)));
    if (ok) {
        PROPVARIANT id;
        ok = stringVariant(appId, &id);
        if (ok) {
            ok = SUCCEEDED(store->SetValue(kAppUserModelId, id)) && SUCCEEDED(store->Commit());
            PropVariantClear(&id);
        }
    }
    release(store);
    IPersistFile* file = nullptr;
    // Reached with ok only when the target, the working folder and the application id are all in
    // place, so a half-filled shortcut is not saved. That matters because later runs would keep it
    // as it is.
    if (ok) ok = SUCCEEDED(link->QueryInterface(kIidPersistFile, reinterpret_cast<void**>(&file)));
    if (ok) ok = SUCCEEDED(file->Save(path.c_str(), TRUE));
    release(file);
    release(link);
    return ok;
}

}  // namespace

bool corvaneToastInit(const wchar_t* appId, const wchar_t* shortcutName,
                      const wchar_t* executablePath) {
    // Once the notifier is open, further calls succeed without looking at their arguments, so a
    // different application id has no effect.
    if (g_notifier) return true;
    if (!appId || !shortcutName || !executablePath) return false;
    if (!g_runtime.load()) return false;
    // The UI thread is a single-threaded apartment already (the GUI toolkit set it up):
    // "already initialised" and "other mode" both leave the runtime usable here.
    const HRESULT init = g_runtime.roInitialize(0 /* RO_INIT_SINGLETHREADED */);
    if (FAILED(init) && init != RPC_E_CHANGED_MODE) return false;
    // The process id set here, the id in the shortcut and the id given to the notifier below must
    // be the same, as that is how the system ties toasts to this program.
    if (FAILED(SetCurrentProcessExplicitAppUserModelID(appId))) return false;
    if (!ensureShortcut(appId, shortcutName, executablePath)) return false;

    IToastNotificationManagerStaticsAbi* manager = nullptr;
    {
        const RtString name(L"Windows.UI.Notifications.ToastNotificationManager");
        if (!name.ok() ||
            FAILED(g_runtime.getActivationFactory(name.get(), kIidManagerStatics,
                                                  reinterpret_cast<void**>(&manager)))) {
            return false;
        }
    }
    {
        // The failure is only noted here, so that the manager is released on both paths before the
        // function returns.
        const RtString id(appId);
        if (!id.ok() || FAILED(manager->CreateToastNotifierWithId(id.get(), &g_notifier))) {
            g_notifier = nullptr;
        }
    }
    release(manager);
    if (!g_notifier) return false;
    const RtString toastClass(L"Windows.UI.Notifications.ToastNotification");
    if (!toastClass.ok() ||
        FAILED(g_runtime.getActivationFactory(toastClass.get(), kIidToastFactory,
                                              reinterpret_cast<void**>(&g_factory)))) {
        g_factory = nullptr;
        // Giving the notifier back keeps the two globals in step: corvaneToastShow refuses to run,
        // and a later corvaneToastInit starts over instead of returning true at the first check.
        release(g_notifier);
        return false;
    }
    return true;
}

// Builds an XML document, loads the escaped text into it, makes a toast from it, attaches the
// click handler and shows it. Each step runs only if the one before succeeded, and all paths after
// the document's creation end in the same releases.
bool corvaneToastShow(const wchar_t* title, const wchar_t* body, CorvaneToastClicked onClicked,
                      unsigned long long context) {
    // Requires an earlier successful corvaneToastInit; before that, or with a null title or body,
    // nothing is shown.
    if (!g_notifier || !g_factory || !title || !body) return false;

    IInspectable* instance = nullptr;
    {
        const RtString docClass(L"Windows.Data.Xml.Dom.XmlDocument");
        if (!docClass.ok() || FAILED(g_runtime.activateInstance(docClass.get(), &instance)))
            return false;
    }
    // Two views of one document: io loads the text, and document is the type the toast factory
    // takes. Each query adds its own reference, separate from the one held by instance.
    IXmlDocumentIOAbi* io = nullptr;
    IXmlDocumentAbi* document = nullptr;
    IToastNotificationAbi* toast = nullptr;
    bool ok = SUCCEEDED(instance->QueryInterface(kIidXmlDocumentIO, reinterpret_cast<void**>(&io)));
    if (ok) {
        const RtString xml(corvane_toast::toastXml(title, body));
        ok = xml.ok() && SUCCEEDED(io->LoadXml(xml.get()));
    }
    if (ok) {
        ok = SUCCEEDED(
            instance->QueryInterface(kIidXmlDocument, reinterpret_cast<void**>(&document)));
    }
    if (ok) ok = SUCCEEDED(g_factory->CreateToastNotification(document, &toast));
    // Without a callback the toast is still shown, and a click on it is simply not reported.
    if (ok && onClicked) {
        auto* handler = new ActivatedHandler(onClicked, context);
        // The token would serve to remove the handler again; it is not kept, as the handler stays
        // registered for the toast's lifetime.
        EventToken token{};
        ok = SUCCEEDED(toast->add_Activated(handler, &token));
        handler->Release();  // the toast holds it now
    }
    if (ok) ok = SUCCEEDED(g_notifier->Show(toast));
    if (ok) {
        // The reference moves into g_recent, and clearing the local keeps the release below from
        // dropping it. A toast that failed to show is not moved and is released there.
        g_recent.push_back(toast);
        toast = nullptr;
        while (g_recent.size() > kKeptToasts) {
            g_recent.front()->Release();
            g_recent.pop_front();
        }
    }
    release(toast);
    release(document);
    release(io);
    release(instance);
    return ok;
}
