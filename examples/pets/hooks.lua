-- Lua hooks of the demo: event handlers print what happens, an exported function gives a value
-- that the test case binds with ${hooks:new_pet_name}.
return {
  event_handlers = {
    ["operation:started"] = function(event, data)
      print("lua: " .. event)
    end,
    ["testcase:finished"] = function(event, data)
      print("lua: " .. event)
    end,
  },
  exported_functions = {
    new_pet_name = function() return "Bella" end,
  },
}
