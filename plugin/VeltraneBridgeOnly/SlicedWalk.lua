-- A walk over every descendant of an instance that can stop between slices:
-- about `sliceSize` instances, then a call to `pause` (which yields), so a
-- place of any size holds Studio's thread only briefly. A subtree known from
-- an earlier walk to fit in a slice is taken whole with one GetDescendants
-- call; larger ones are walked a level at a time so a slice can end inside
-- them.
local SlicedWalk = {}

-- options: `sliceSize`.
function SlicedWalk.new(options)
	local sliceSize = options.sliceSize
	local walker = {}
	-- instance -> the size of its subtree when last walked.
	local subtreeSizes = setmetatable({}, { __mode = "k" })
	local budget = sliceSize

	-- Visits a subtree known to be small in one go; returns its size.
	local function visitWhole(instance, visit)
		visit(instance)
		local descendants = instance:GetDescendants()
		for index = 1, #descendants do
			visit(descendants[index])
		end
		local size = #descendants + 1
		subtreeSizes[instance] = size
		return size
	end

	local function spend(amount, pause)
		budget = budget - amount
		if budget <= 0 and pause ~= nil then
			pause()
			budget = sliceSize
		end
	end

	-- Calls visit for every descendant of root, depth first in the host's
	-- order. With `pause`, calls it whenever about a slice of instances was
	-- visited since the last call (the count runs on across walks); without,
	-- walks in one go. Host calls are not protected one by one: the caller
	-- protects the whole walk.
	function walker.walk(root, visit, pause)
		-- One frame per level being walked: its children, the next position,
		-- the instance they belong to and the size counted so far.
		local lists, positions, owners, sizes = { root:GetChildren() }, { 1 }, { root }, { 0 }
		local depth = 1
		while depth > 0 do
			local position = positions[depth]
			local instance = lists[depth][position]
			if instance == nil then
				local size = sizes[depth] + 1
				subtreeSizes[owners[depth]] = size
				lists[depth] = nil
				owners[depth] = nil
				depth = depth - 1
				if depth > 0 then
					sizes[depth] = sizes[depth] + size
				end
			else
				positions[depth] = position + 1
				local known = subtreeSizes[instance]
				if known ~= nil and known <= sliceSize then
					local size = visitWhole(instance, visit)
					sizes[depth] = sizes[depth] + size
					spend(size, pause)
				else
					visit(instance)
					local children = instance:GetChildren()
					if children[1] ~= nil then
						depth = depth + 1
						lists[depth] = children
						positions[depth] = 1
						owners[depth] = instance
						sizes[depth] = 0
					else
						sizes[depth] = sizes[depth] + 1
					end
					spend(1, pause)
				end
			end
		end
	end

	-- Starts the slice count afresh (at the start of a pass).
	function walker.resetSlice()
		budget = sliceSize
	end

	return walker
end

return SlicedWalk
