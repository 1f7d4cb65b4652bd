// placeholder until the layout lands
