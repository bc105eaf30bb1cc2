-- Which script paths the bridge synchronises. A path is the dotted chain of
-- names from a root service down to the script. Pure text rules: nothing
-- here touches the place.
local ManagedPaths = {}

-- The services whose scripts are synchronised, in the order of every scan.
ManagedPaths.ROOT_SERVICES = {
	"ServerScriptService",
	"ServerStorage",
	"ReplicatedStorage",
	"ReplicatedFirst",
	"StarterGui",
	"StarterPack",
	"StarterPlayer",
	"Lighting",
	"Teams",
	"SoundService",
	"Chat",
}

-- Short roots the daemon may use, each naming a child of a service.
ManagedPaths.SPECIAL_PATHS = {
	StarterPlayerScripts = { service = "StarterPlayer", child = "StarterPlayerScripts" },
	StarterCharacterScripts = { service = "StarterPlayer", child = "StarterCharacterScripts" },
}

local ALLOWED_ROOTS = {}
for _, name in ipairs(ManagedPaths.ROOT_SERVICES) do
	ALLOWED_ROOTS[name] = true
end
for name in pairs(ManagedPaths.SPECIAL_PATHS) do
	ALLOWED_ROOTS[name] = true
end

-- Names formed from the toolchain's own product names, and Roblox's player
-- scripts, which are never synchronised.
local EXCLUDED_LEAF_PATTERNS = { "^quorvex%d*$", "^quorvexupdate%d*$", "^veltrane" }
local EXCLUDED_PATH_PARTS = { "playermodule", "camerascript", "controlscript" }

-- The same paths come back with every script list and rescan; the verdict
-- is kept per path text, and the memo dropped whole past this size.
local MEMO_LIMIT = 100000

local function rootOfPath(path)
	local dot = string.find(path, ".", 1, true)
	if dot then
		return string.sub(path, 1, dot - 1)
	end
	return path
end

local function leafOfPath(path)
	return string.match(path, "([^%.]*)$") or path
end

function ManagedPaths.isAllowedRoot(path)
	return ALLOWED_ROOTS[rootOfPath(tostring(path or ""))] == true
end

local function isManagedText(text)
	if text == "" or string.find(text, "..", 1, true) or string.find(text, "//", 1, true) then
		return false
	end
	if not ManagedPaths.isAllowedRoot(text) then
		return false
	end
	local leaf = string.lower(leafOfPath(text))
	for _, pattern in ipairs(EXCLUDED_LEAF_PATTERNS) do
		if string.find(leaf, pattern) then
			return false
		end
	end
	local lowerPath = string.lower(text)
	for _, part in ipairs(EXCLUDED_PATH_PARTS) do
		if string.find(lowerPath, part, 1, true) then
			return false
		end
	end
	return leaf ~= "animate"
end

function ManagedPaths.splitPath(path)
	local segments = {}
	for segment in string.gmatch(tostring(path or ""), "[^%.]+") do
		table.insert(segments, segment)
	end
	return segments
end

-- A path in the form the bridge itself builds: a short root such as
-- "StarterPlayerScripts" becomes "StarterPlayer.StarterPlayerScripts".
function ManagedPaths.fullForm(path)
	if type(path) ~= "string" then
		return path
	end
	local special = ManagedPaths.SPECIAL_PATHS[rootOfPath(path)]
	if special == nil then
		return path
	end
	return special.service .. "." .. path
end

-- A memoised verdict per path text; one per plugin load.
function ManagedPaths.new()
	local memo = {}
	local memoSize = 0
	local paths = {}

	function paths.isManagedScriptPath(path)
		local text = tostring(path or "")
		local known = memo[text]
		if known ~= nil then
			return known
		end
		if memoSize >= MEMO_LIMIT then
			memo = {}
			memoSize = 0
		end
		known = isManagedText(text)
		memo[text] = known
		memoSize = memoSize + 1
		return known
	end

	-- The remembered verdict, nil when the path was never judged.
	function paths.knownVerdict(path)
		return memo[path]
	end

	return paths
end

return ManagedPaths
