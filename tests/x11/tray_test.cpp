// The tray as a desktop shell sees it: a StatusNotifierItem whose menu is
// read and clicked over D-Bus, with a minimal StatusNotifierWatcher of our
// own on the private session bus.
#include <gtest/gtest.h>

#include <gio/gio.h>

#include <map>
#include <set>

#include "core/app/app_state.hpp"
#include "core/desktop/desktop.hpp"
#include "core/tray/tray_menu.hpp"
#include "platform/fake/fake_desktop.hpp"
#include "platform/linux/indicator_tray.hpp"
#include "platform/x11/prompt_window_host.hpp"
#include "x11/x11_support.hpp"
#include "platform/x11/xlib.hpp"  // last: see there

namespace quillo::testing {
namespace {

// GDBus registers the object from this description and turns away calls that do not match it, so
// on_call and on_get see only what is declared here. The properties are read-only, so the vtable
// needs no setter.
constexpr const char* kWatcherXml = R"(
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)";

// Just enough of a watcher for an item to register and be found.
class Watcher {
 public:
  Watcher() {
    GError* error = nullptr;
    bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus_) {
      ADD_FAILURE() << "no session bus: " << (error ? error->message : "?");
      return;
    }
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kWatcherXml, nullptr);
    static const GDBusInterfaceVTable vtable = {&Watcher::on_call, &Watcher::on_get, nullptr, {}};
    // The object goes up before the name is requested, so whoever sees the name appear already
    // finds something to call. The registration holds its own reference to the interface
    // description, so info can be released right after.
    registration_ = g_dbus_connection_register_object(
        bus_, "/StatusNotifierWatcher", info->interfaces[0], &vtable, this, nullptr, nullptr);
    g_dbus_node_info_unref(info);
    // The test desktop may run a watcher of its own, which lets us replace it.
    owner_ = g_bus_own_name_on_connection(
        bus_, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_REPLACE,
        [](GDBusConnection*, const gchar*, gpointer self) {
          static_cast<Watcher*>(self)->owned_ = true;
        },
        nullptr, this, nullptr);
  }
  // Undone in reverse: the name goes first, so that nobody finds it with no object behind it, and
  // the connection last, since the other two steps need it.
  ~Watcher() {
    if (owner_) g_bus_unown_name(owner_);
    if (registration_) g_dbus_connection_unregister_object(bus_, registration_);
    if (bus_) g_object_unref(bus_);
  }

  GDBusConnection* bus() const { return bus_; }
  bool owned() const { return owned_; }
  std::string item_bus_name;
  std::string item_path;
  bool host_registered = true;  // what IsStatusNotifierHostRegistered answers

 private:
  static void on_call(GDBusConnection*, const gchar* sender, const gchar*, const gchar*,
                      const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                      gpointer self) {
    auto* watcher = static_cast<Watcher*>(self);
    if (std::string(method) == "RegisterStatusNotifierItem") {
      const gchar* service = nullptr;
      g_variant_get(parameters, "(&s)", &service);
      // The item names either its object path (then the sender is its bus
      // name) or its bus name (then the path is the standard one).
      if (service[0] == '/') {
        watcher->item_bus_name = sender;
        watcher->item_path = service;
      } else {
        watcher->item_bus_name = service;
        watcher->item_path = "/StatusNotifierItem";
      }
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }
  // Returns a floating reference that GDBus takes over. A name other than the two tested first
  // ends up at the list of items, the one property left in the XML.
  static GVariant* on_get(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                          const gchar* property, GError**, gpointer self) {
    auto* watcher = static_cast<Watcher*>(self);
    std::string name = property;
    if (name == "IsStatusNotifierHostRegistered") {
      return g_variant_new_boolean(watcher->host_registered);
    }
    if (name == "ProtocolVersion") return g_variant_new_int32(0);
    GVariantBuilder items;
    g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
    // An empty array is a valid answer before registration, which is why the builder is given its
    // type up front. Name and path are joined with no separator: :1.7 and /a/b give :1.7/a/b.
    if (!watcher->item_bus_name.empty()) {
      g_variant_builder_add(&items, "s", (watcher->item_bus_name + watcher->item_path).c_str());
    }
    return g_variant_builder_end(&items);
  }

  GDBusConnection* bus_ = nullptr;
  guint registration_ = 0;
  guint owner_ = 0;
  bool owned_ = false;
};

// One dbusmenu node, as a host reads it.
struct MenuNode {
  int id = 0;
  std::string label;
  std::string type;
  // A host takes a missing property at its default, so an entry that sends no "enabled" counts as
  // enabled.
  bool enabled = true;
  bool submenu = false;
  std::vector<MenuNode> children;
};

// Copies one (id, properties, children) tuple and, by recursion, the tree below it, so the result
// outlives the reply it came from.
MenuNode read_node(GVariant* node) {
  MenuNode out;
  GVariant* props = nullptr;
  GVariant* children = nullptr;
  g_variant_get(node, "(i@a{sv}@av)", &out.id, &props, &children);
  const gchar* text = nullptr;
  if (g_variant_lookup(props, "label", "&s", &text)) out.label = text;
  if (g_variant_lookup(props, "type", "&s", &text)) out.type = text;
  // The lookup writes a gboolean, which is int-sized, so it needs a variable of its own and cannot
  // write into the bool member.
  gboolean enabled = TRUE;
  if (g_variant_lookup(props, "enabled", "b", &enabled)) out.enabled = enabled;
  if (g_variant_lookup(props, "children-display", "&s", &text))
    out.submenu = std::string(text) == "submenu";
  GVariantIter iter;
  g_variant_iter_init(&iter, children);
  GVariant* child = nullptr;
  // Each child arrives boxed in a variant; "v" unboxes it and gives a new reference, which has to
  // be dropped on every round.
  while (g_variant_iter_next(&iter, "v", &child)) {
    out.children.push_back(read_node(child));
    g_variant_unref(child);
  }
  g_variant_unref(props);
  g_variant_unref(children);
  return out;
}

// Members are destroyed from last to first: the fixture gives up its share of desktop before the
// workers and fakes that desktop was built with, and the watcher goes last, after the real tray.
class Tray : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ensure_gtk());
    ASSERT_TRUE(watcher.bus());
    // Ownership is reported through the main loop, hence the wait. With the name held here,
    // start_tray in a test body meets this watcher.
    ASSERT_TRUE(pump_until([&] { return watcher.owned(); })) << "the watcher's name";
    desktop = make_desktop_services(DesktopEnvironment{
        .main_thread = main_thread,
        .workers = workers,
        .platform = platform,
        .events = events,
        .store = store,
        .tray_icon_path = QUILLO_TRAY_ICON,
        .show_main_window = [this] { clicks.push_back("show main window"); },
        .exit_application = [this](int code) { clicks.push_back("exit " + std::to_string(code)); },});
  }

  // Calls the menu object when menu_path is set, otherwise the item. The tray lives in this
  // process and is served by the main loop, so the call is asynchronous and the loop is pumped
  // until it finishes; blocking here would hold up the answer. The caller owns the returned
  // variant, which is null when the call failed.
  GVariant* call(const char* interface, const char* method, GVariant* args, const char* reply) {
    // Tells "no answer yet" from "answered with an error": the finish call yields null for an
    // error, and a null inside the optional still ends the wait.
    std::optional<GVariant*> answer;
    g_dbus_connection_call(
        watcher.bus(), watcher.item_bus_name.c_str(),
        menu_path.empty() ? watcher.item_path.c_str() : menu_path.c_str(), interface, method, args,
        reply ? G_VARIANT_TYPE(reply) : nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          auto* slot = static_cast<std::optional<GVariant*>*>(data);
          slot->emplace(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr));
        },
        &answer);
    EXPECT_TRUE(pump_until([&] { return answer.has_value(); }));
    return answer.value_or(nullptr);
  }

  std::string item_property(const char* name) {
    // The helper call picks its target by menu_path, so it is emptied to reach the item and put
    // back before the early return.
    std::string saved = menu_path;
    menu_path.clear();
    GVariant* got = call("org.freedesktop.DBus.Properties", "Get",
                         g_variant_new("(ss)", "org.kde.StatusNotifierItem", name), "(v)");
    menu_path = saved;
    if (!got) return "";
    GVariant* value = nullptr;
    g_variant_get(got, "(v)", &value);
    // IconName is a string and Menu an object path; both are read the same way. Another type gives
    // an empty string, as a failed call does.
    std::string out = g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) ||
                              g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH)
                          ? g_variant_get_string(value, nullptr)
                          : "";
    g_variant_unref(value);
    g_variant_unref(got);
    return out;
  }

  MenuNode layout() {
    // Parent 0 is the root, depth -1 the whole tree, and an empty name list asks for every
    // property. A failed call gives a node without children, which the size checks in the tests
    // turn down.
    GVariant* got =
        call("com.canonical.dbusmenu", "GetLayout",
             g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)), "(u(ia{sv}av))");
    if (!got) return {};
    guint revision = 0;
    GVariant* root = nullptr;
    g_variant_get(got, "(u@(ia{sv}av))", &revision, &root);
    MenuNode out = read_node(root);
    g_variant_unref(root);
    g_variant_unref(got);
    return out;
  }

  // Returns when the menu has acknowledged the event, which says nothing about the action behind
  // it, so the tests pump for the effect. menu_path must be set first, since the event would
  // otherwise go to the item.
  void click(int id) {
    GVariant* got =
        call("com.canonical.dbusmenu", "Event",
             g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u), nullptr);
    if (got) g_variant_unref(got);
  }

  Watcher watcher;
  std::string menu_path;
  GlibMainThread main_thread;
  // The real tray among fakes.
  struct WithRealTray final : fake::ForwardingPlatform {
    explicit WithRealTray(ports::DesktopPlatform& inner) : ForwardingPlatform(inner) {}
    linux_desktop::AppIndicatorTray& tray() override { return real_tray; }
    linux_desktop::AppIndicatorTray real_tray;
  };
  std::unique_ptr<fake::FakeDesktopPlatform> fakes = fake::make_desktop_platform();
  WithRealTray platform{*fakes};
  fake::FakeClipboard& clipboard = fakes->clipboard();
  fake::FakeEvents events;
  fake::FakeStore store;
  std::vector<std::string> clicks;
  WorkerPool workers{2};
  std::shared_ptr<DesktopServices> desktop;
};

TEST_F(Tray, MenuIsPublishedReadAndClickedOverDBus) {
  // Stored before start_tray so that the first menu already lists them. Only "b" switches off
  // useSelectedText, which the last click relies on.
  store.set("prompts.json", "prompts",
            Json::parse(R"([{"id": "a", "name": "Fix_typos"}, {"id": "b", "name": "Shorten",
                            "useSelectedText": false}])"));
  fakes->clipboard().text = "clip";
  ASSERT_TRUE(start_tray(desktop));
  ASSERT_TRUE(pump_until([&] { return !watcher.item_bus_name.empty(); }))
      << "the item never registered with the watcher";
  EXPECT_EQ(item_property("IconName"), QUILLO_TRAY_ICON);
  menu_path = item_property("Menu");
  ASSERT_FALSE(menu_path.empty());

  MenuNode root = layout();
  ASSERT_EQ(root.children.size(), 4u);
  EXPECT_EQ(root.children[0].label, "Show Configuration");
  EXPECT_EQ(root.children[1].type, "separator");
  const MenuNode& prompts = root.children[2];
  EXPECT_EQ(prompts.label, "Prompts");
  EXPECT_TRUE(prompts.submenu);
  ASSERT_EQ(prompts.children.size(), 2u);
  // dbusmenu treats "_" as a mnemonic mark, so a literal one travels doubled.
  EXPECT_EQ(prompts.children[0].label, "Fix__typos");
  EXPECT_EQ(prompts.children[1].label, "Shorten");
  EXPECT_EQ(root.children[3].label, "Quit");

  click(root.children[0].id);
  click(root.children[3].id);
  EXPECT_TRUE(pump_until([&] { return clicks.size() == 2; }));
  EXPECT_EQ(clicks, (std::vector<std::string>{"show main window", "exit 0"}));

  // A prompt entry runs the open flow with that entry's switch: "Shorten"
  // does not capture, so the clipboard text is the content.
  click(prompts.children[1].id);
  ASSERT_TRUE(pump_until([&] { return events.emitted().size() == 1; }));
  EXPECT_EQ(events.emitted()[0].second,
            (Json{{"prompt_id", "b"}, {"source", "clipboard"}, {"content", "clip"}}));

  // An update replaces the whole menu; an empty list leaves the disabled
  // placeholder inside a submenu that stays enabled.
  ASSERT_TRUE(on_worker([&] { return update_tray_prompts(*desktop, {}); }));
  MenuNode empty;
  // The sizes are tested before children[2] is touched, since a failed read gives no children. The
  // old submenu had two entries, so a single one shows that the new menu has arrived.
  ASSERT_TRUE(pump_until([&] {
    empty = layout();
    return empty.children.size() == 4 && empty.children[2].children.size() == 1;
  }));
  EXPECT_TRUE(empty.children[2].enabled);
  EXPECT_EQ(empty.children[2].children[0].label, "No prompts configured");
  EXPECT_FALSE(empty.children[2].children[0].enabled);
}

// A host re-reads what changed; entries that stay keep their D-Bus ids, so
// an update costs what it changes, not the size of the library.
TEST_F(Tray, UpdatesChangeOnlyTheEntriesThatChanged) {
  auto prompts = [](std::vector<std::pair<std::string, std::string>> list) {
    std::vector<PromptMenuItem> items;
    for (auto& [id, name] : list) items.push_back({id, name, true});
    return items;
  };
  store.set("prompts.json", "prompts",
            Json::parse(R"([{"id": "a", "name": "Alpha"}, {"id": "b", "name": "Beta"},
                            {"id": "c", "name": "Gamma"}])"));
  ASSERT_TRUE(start_tray(desktop));
  ASSERT_TRUE(pump_until([&] { return !watcher.item_bus_name.empty(); }));
  menu_path = item_property("Menu");
  ASSERT_FALSE(menu_path.empty());
  MenuNode before = layout();
  ASSERT_EQ(before.children.size(), 4u);
  ASSERT_EQ(before.children[2].children.size(), 3u);
  std::map<std::string, int> ids;
  for (const MenuNode& n : before.children[2].children) ids[n.label] = n.id;

  // Renamed, moved, added and removed in one update.
  ASSERT_TRUE(on_worker([&] {
    return update_tray_prompts(*desktop,
                               prompts({{"c", "Gamma"}, {"a", "Alpha 2"}, {"d", "Delta"}}));
  }));
  MenuNode after;
  // The count is 3 before and after, so it cannot show that the update arrived; "Alpha 2" in
  // second place can, where the old list had "Beta".
  ASSERT_TRUE(pump_until([&] {
    after = layout();
    return after.children.size() == 4 && after.children[2].children.size() == 3 &&
           after.children[2].children[1].label == "Alpha 2";
  }));
  std::vector<std::string> labels;
  for (const MenuNode& n : after.children[2].children) labels.push_back(n.label);
  EXPECT_EQ(labels, (std::vector<std::string>{"Gamma", "Alpha 2", "Delta"}));
  for (std::size_t i : {0u, 1u, 3u}) EXPECT_EQ(after.children[i].id, before.children[i].id) << i;
  EXPECT_EQ(after.children[2].id, before.children[2].id);
  // "Alpha" was renamed in place; "Gamma" moved ahead of it, "Delta" is new.
  EXPECT_EQ(after.children[2].children[1].id, ids["Alpha"]);
  // "Delta" must not take over an old id, not even that of the removed "Beta", or a host could
  // mistake it for an entry it already knows. The id of the moved "Gamma" is left open.
  for (const auto& [label, id] : ids) EXPECT_NE(after.children[2].children[2].id, id) << label;

  // The moved, renamed and new entries run their own prompts.
  clipboard.text = "clip";
  click(after.children[2].children[1].id);
  click(after.children[2].children[2].id);
  ASSERT_TRUE(pump_until([&] { return events.emitted().size() == 2; }));
  // A set, because the two flows may finish in either order.
  std::set<std::string> opened;
  for (const auto& [name, payload] : events.emitted())
    opened.insert(payload["prompt_id"].get<std::string>());
  EXPECT_EQ(opened, (std::set<std::string>{"a", "d"}));
  // The middle click still leads to the configuration window.
  std::string saved = menu_path;
  // SecondaryActivate belongs to the item, not to its menu, so the call has to be pointed back
  // there.
  menu_path.clear();
  if (GVariant* got = call("org.kde.StatusNotifierItem", "SecondaryActivate",
                           g_variant_new("(ii)", 0, 0), nullptr)) {
    g_variant_unref(got);
  }
  menu_path = saved;
  EXPECT_TRUE(pump_until([&] { return clicks == std::vector<std::string>{"show main window"}; }));
}

// Asked from a worker, as the command does: the watcher answers from this
// thread's main loop.
TEST_F(Tray, TheHostIsPresentOnlyWhileTheWatcherSaysOneRegistered) {
  EXPECT_TRUE(on_worker([&] { return platform.real_tray.host_present(); }));
  watcher.host_registered = false;
  // The watcher still owns its name, so a false answer has to come from the property, asked afresh
  // on this second call.
  EXPECT_FALSE(on_worker([&] { return platform.real_tray.host_present(); }));
}

TEST_F(Tray, AnUnreadableIconFailsStartUp) {
  desktop->tray_icon_path = "/nonexistent/icons/tray.png";
  Status st = start_tray(desktop);
  ASSERT_FALSE(st);
  // Searching backwards from position 0 makes this a prefix test; the reason that follows the
  // colon is left open.
  EXPECT_EQ(st.error_message().rfind("Failed to load tray icon /nonexistent/icons/tray.png: ", 0),
            0u)
      << st.error_message();
}

}  // namespace
}  // namespace quillo::testing
