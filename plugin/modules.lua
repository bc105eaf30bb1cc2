-- The bridge's modules, in the order of their loaders in the plugin file.
-- Read by bundle.lua (which wraps each in its loader), the lint config and
-- the test host (which gives each loader to the entry script).
return {
	"BridgeUtils",
	"ConnectionManager",
	"ManagedPaths",
	"HostAccess",
	"ScriptIdentity",
	"EchoGuard",
	"SlicedWalk",
	"LiveFeed",
	"DaemonChanges",
	"RequestBudget",
	"HistoryGateway",
	"EditorGateway",
}
