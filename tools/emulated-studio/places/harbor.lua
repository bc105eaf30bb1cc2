-- A small saved place for the demo and the system test.
return {
	placeId = 4815162342,
	gameId = 1623420,
	placeName = "Harbor Demo",
	scripts = {
		{
			path = "ServerScriptService.Main",
			className = "Script",
			source = table.concat({
				"-- Harbor Demo: the server's entry point",
				"local Dock = require(game.ReplicatedStorage.Shared.Dock)",
				"local edits = 0",
				"Dock.open(\"north\")",
				"",
			}, "\n"),
		},
		{
			path = "ReplicatedStorage.Shared.Dock",
			className = "ModuleScript",
			source = table.concat({
				"local Dock = {}",
				"function Dock.open(side)",
				"\tprint(\"dock open: \" .. side)",
				"end",
				"return Dock",
				"",
			}, "\n"),
		},
		{
			path = "StarterPlayer.StarterPlayerScripts.Camera",
			className = "LocalScript",
			source = "local camera = workspace.CurrentCamera\n",
		},
		{
			path = "ServerStorage.Tides",
			className = "ModuleScript",
			source = "return { high = 6, low = 18 }\n",
		},
	},
}
